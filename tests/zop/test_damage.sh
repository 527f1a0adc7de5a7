#!/usr/bin/env bash
# Damaged archives: every truncation point of a small multi-file archive and
# 300 random byte flips (a fixed seed) through zop extract. For each run:
#   - no crash and no hang: the exit code is one of the module's codes
#     (0 1 2 3 5 6 8 9 10 255), never a signal, within 10 s;
#   - no partial output: every file left in the destination holds exactly the
#     content of one of the archive's files, or nothing (a folder entry whose
#     damaged header says "file"); a file whose data is damaged is deleted;
#   - the right class of exit code: a cut inside the marker is "not an
#     archive" (2); a cut or flip inside a file's data loses that file and
#     gives 3 (CRC error); a run that extracted fewer files than the archive
#     holds does not end with 0 unless the cut fell between whole entries.
# Ends with "N passed, M failed", non-zero on failures.
set -u
source "$(dirname "$0")/lib.sh"
cd "$T"

mkdir -p src/sub
printf 'first file\n' >src/one.txt
printf '第三个文件\n' >src/sub/三.txt
head -c 40 /dev/urandom >src/four.bin
zop_create small.zop src >/dev/null || { echo "FATAL: cannot create the archive"; exit 1; }

python3 - "$ZOP" small.zop src <<'EOF'
import concurrent.futures, hashlib, os, random, shutil, subprocess, sys

zop, archive, source = sys.argv[1:4]
data = open(archive, "rb").read()
MODULE_CODES = {0, 1, 2, 3, 5, 6, 8, 9, 10, 255}

# The files of the archive and where their data lies in it (stored: the
# content appears as it is).
originals = {}
for base, _, names in os.walk(source):
    for name in names:
        path = os.path.join(base, name)
        originals[os.path.relpath(path, ".")] = open(path, "rb").read()
contents = {hashlib.sha1(c).hexdigest() for c in originals.values()}
# A damaged header can turn a folder entry (no data) into an empty file.
contents.add(hashlib.sha1(b"").hexdigest())
spans = {}
for name, content in originals.items():
    at = data.find(content)
    assert at >= 0 and data.find(content, at + 1) < 0, name
    spans[name] = (at, at + len(content))
marker_end = 7
# Where blocks start (the chain of header sizes and data sizes from the main
# header on), and the end of the file: the points where a cut leaves whole entries.
boundaries = set()
at = marker_end
while at + 7 <= len(data):
    boundaries.add(at)
    flags = int.from_bytes(data[at + 3:at + 5], "little")
    size = int.from_bytes(data[at + 5:at + 7], "little")
    if flags & 0x8000:
        size += int.from_bytes(data[at + 7:at + 11], "little")
    at += size
boundaries.add(len(data))

def run(damaged, label):
    """Extracts the damaged bytes; returns (status, files left, problem or None)."""
    work = "work-" + label.replace(" ", "-")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work + "/dest")
    with open(work + "/d.zop", "wb") as f:
        f.write(damaged)
    try:
        p = subprocess.run([zop, "extract", "-C", work + "/dest", "--overwrite", "all", work + "/d.zop"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, timeout=10)
    except subprocess.TimeoutExpired:
        return None, {}, "hung (no end within 10 s)"
    if p.returncode < 0:
        return p.returncode, {}, "killed by signal %d" % -p.returncode
    if p.returncode not in MODULE_CODES:
        return p.returncode, {}, "exit code %d is none of the module's" % p.returncode
    left = {}
    for base, _, names in os.walk(work + "/dest"):
        for name in names:
            path = os.path.join(base, name)
            left[os.path.relpath(path, work + "/dest")] = open(path, "rb").read()
    shutil.rmtree(work, ignore_errors=True)
    for name, content in left.items():
        if hashlib.sha1(content).hexdigest() not in contents:
            return p.returncode, left, "%s was left with content that is in no archived file" % name
    return p.returncode, left, None

# The runs go on in parallel, one per processor.
pool = concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2)
def run_all(cases):
    """cases: (label, damaged bytes, extra); yields (label, extra, result of run)."""
    futures = [(label, extra, pool.submit(run, damaged, label)) for label, damaged, extra in cases]
    for label, extra, future in futures:
        yield label, extra, future.result()

failures = {"crash": [], "partial": [], "class": []}
def judge(label, status, left, problem, damaged_span):
    if problem is not None:
        key = "partial" if "content" in problem else "crash"
        failures[key].append("%s: %s" % (label, problem))
        return
    hit = [n for n, (a, b) in spans.items() if damaged_span(a, b)]
    for name in hit:
        if name in left:
            failures["class"].append("%s: damaged %s was extracted" % (label, name))
        elif status != 3:
            failures["class"].append("%s: damaged %s gave exit code %d, not 3" % (label, name, status))

# ---------------------------------------------------------------------------
# Every truncation point
# ---------------------------------------------------------------------------
statuses = {}
cuts = [("cut at %d of %d" % (cut, len(data)), data[:cut], cut) for cut in range(len(data))]
for label, cut, (status, left, problem) in run_all(cuts):
    statuses[status] = statuses.get(status, 0) + 1
    # Data cut off means the file cannot be whole.
    judge(label, status, left, problem, lambda a, b: a <= cut < b)
    if problem is None and cut < marker_end and status != 2:
        failures["class"].append("%s: a cut marker gave %d, not 2" % (label, status))
    if problem is None and status == 0 and len(left) < len(originals) and cut not in boundaries:
        failures["class"].append("%s: exit code 0 with files missing" % label)
print("truncations: %d runs, exit codes %s" % (len(data), dict(sorted(statuses.items(), key=str))))

# ---------------------------------------------------------------------------
# Random byte flips
# ---------------------------------------------------------------------------
rng = random.Random(20251215)
flips = []
for i in range(300):
    at = rng.randrange(len(data))
    damaged = bytearray(data)
    damaged[at] ^= rng.randrange(1, 256)
    flips.append(("flip %d at %d" % (i, at), bytes(damaged), at))
statuses = {}
for label, at, (status, left, problem) in run_all(flips):
    statuses[status] = statuses.get(status, 0) + 1
    judge(label, status, left, problem, lambda a, b: a <= at < b)
print("byte flips: 300 runs, exit codes %s" % dict(sorted(statuses.items(), key=str)))

passed = failed = 0
for key, text in (("crash", "no crash, no hang, module exit codes"),
                  ("partial", "no partial or damaged output left behind"),
                  ("class", "the right exit-code class")):
    if failures[key]:
        failed += 1
        print("FAIL: %s (%d runs)" % (text, len(failures[key])))
        for line in failures[key][:10]:
            print("      " + line)
    else:
        passed += 1
        print("PASS: %s" % text)
open("py-result", "w").write("%d %d\n" % (passed, failed))
EOF
if [[ -f py-result ]]; then
  read -r p f <py-result
  PASSED=$((PASSED + p))
  FAILED=$((FAILED + f))
else
  fail "the damage runs finished"
fi
summary
