// ExportName.S - the module's export directory.
//
// The module exports no functions, but its export directory carries the
// module name "OSTREL.SFX". The linker turns an input section named .edata
// into the image's export directory; this file provides that section by
// hand: an IMAGE_EXPORT_DIRECTORY with zero functions and zero names whose
// three (empty) tables all start at one zero word after the name string, so
// that every table address lies inside the directory.
//
// Nothing refers to this section, so --gc-sections would drop it: the link
// keeps it with --require-defined=ostrel_export_directory (cmake/Module.cmake).
//
// Assembled for both i686 and x86_64: only 32-bit fields and image-relative
// (.rva) addresses are used, which have the same form in PE32 and PE32+.

        .section .edata, "dr"
        .p2align 2
        .globl  ostrel_export_directory
ostrel_export_directory:
        .long   0                       // Characteristics
        .long   0                       // TimeDateStamp
        .short  0                       // MajorVersion
        .short  0                       // MinorVersion
        .rva    ostrel_export_name      // Name
        .long   1                       // Base (first ordinal)
        .long   0                       // NumberOfFunctions
        .long   0                       // NumberOfNames
        .rva    ostrel_export_tables    // AddressOfFunctions
        .rva    ostrel_export_tables    // AddressOfNames
        .rva    ostrel_export_tables    // AddressOfNameOrdinals
ostrel_export_name:
        .asciz  "OSTREL.SFX"
        .p2align 2
ostrel_export_tables:
        .long   0
