#!/usr/bin/env python3
"""The benchmark's table and goal checks, from the rows bench/run.sh measured.

    bench/table.py ROWS.tsv      (run.sh keeps the last run's rows in
                                  $BENCH_CACHE/last-run.tsv)

A row: set, name, packed bytes, input bytes, files, then processor seconds,
wall seconds and peak kilobytes of creation, of "zop extract" (tools: their
"-d | tar -x") and of module_extract ("-" for tools), and "ok" or "FAILED".
Speeds are MB/s of the input over processor time. Exits non-zero when a row
FAILED its comparison with the input.

Environment: PPM_BASELINE_MBS, the PPM extraction speed (processor time) of
the text set at the default setting before the decoder work of this
benchmark's README (default 4.0: the previous table's "zop ppm solid").
"""
import os
import sys

rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
data = {}
order = []
for r in rows:
    s, name, packed, size, files = r[0], r[1], int(r[2]), int(r[3]), int(r[4])

    def speed(cpu):
        return None if cpu == "-" else size / 1e6 / max(float(cpu), 0.01)

    def num(v):
        return None if v == "-" else float(v)

    data[(s, name)] = dict(
        packed=packed, size=size, files=files, c=speed(r[5]), cwall=num(r[6]), ckb=num(r[7]),
        x=speed(r[8]), xwall=num(r[9]), xkb=num(r[10]), m=speed(r[11]), mwall=num(r[12]),
        mkb=num(r[13]), ok=r[14] == "ok")
    order.append((s, name))


def fmt(v, pattern):
    return "-" if v is None else pattern % v


print("| Set | Row | Packed bytes | Ratio | Create MB/s (CPU) | Create wall s "
      "| Extract MB/s (CPU): zop / module | Extract wall s: zop / module | Peak MiB: create / extract |")
print("|---|---|---|---|---|---|---|---|---|")
for key in order:
    s, name = key
    d = data[key]
    label = name + ("" if d["ok"] else " **(output differs)**")
    peak_x = max(v for v in (d["xkb"], d["mkb"]) if v is not None)
    print("| %s | %s | %d | %.4f | %s | %s | %s / %s | %s / %s | %d / %d |" % (
        s, label, d["packed"], d["packed"] / d["size"], fmt(d["c"], "%.1f"), fmt(d["cwall"], "%.2f"),
        fmt(d["x"], "%.1f"), fmt(d["m"], "%.1f"), fmt(d["xwall"], "%.2f"), fmt(d["mwall"], "%.2f"),
        d["ckb"] // 1024, peak_x // 1024))
print()
sets = []
for s, _ in order:
    if s not in sets:
        sets.append(s)
print("Inputs: " + "; ".join("%s %d bytes in %d files" % (s, next(data[k]["size"] for k in order if k[0] == s),
                                                          next(data[k]["files"] for k in order if k[0] == s))
                             for s in sets) + ".")

# ---- goals ------------------------------------------------------------------------
g = data.get


def verdict(ok):
    return "**met**" if ok else "**not met**"


goals = []


def goal_module_pe32():
    gz = g(("pe32", "gzip -9"))
    if not gz:
        return
    levels = [(n, g(("pe32", n))) for n in ("zop 1 solid", "zop 2 solid", "zop 3 solid", "zop 4 solid",
                                           "zop 5 solid") if g(("pe32", n))]
    if not levels:
        return
    main = g(("pe32", "zop 3 solid")) or levels[0][1]
    f = main["m"] / gz["x"]
    goals.append("- module's decoder build, pe32 extraction >= 1.5 x `gzip -d | tar x` (processor time): %s: "
                 "level 3 (default) %.2f x (%.1f against %.1f MB/s); by level: %s; zop itself at level 3: %.2f x"
                 % (verdict(f >= 1.5), f, main["m"], gz["x"],
                    ", ".join("%s %.2f" % (n.split()[1], r["m"] / gz["x"]) for n, r in levels),
                    main["x"] / gz["x"]))


def goal_many_files():
    z = g(("text", "zop default"))
    tools = [r for r in (g(("text", "zstd -19")), g(("text", "zstd -3"))) if r]
    if not z or not tools:
        return
    best = min(t["xwall"] for t in tools)
    f, fm = z["xwall"] / best, z["mwall"] / best
    cpu = min(t["size"] / 1e6 / t["x"] for t in tools)
    goals.append("- text set (%d files), default archive: `zop extract` wall time <= 1.5 x `zstd -d | tar x`'s: %s: "
                 "%.2f x (%.2f against %.2f s; module build %.2f x, %.2f s); processor time %.2f against %.2f s"
                 % (z["files"], verdict(f <= 1.5), f, z["xwall"], best, fm, z["mwall"],
                    z["size"] / 1e6 / z["x"], cpu))


def goal_ppm():
    p = g(("text", "zop ppm solid"))
    if not p:
        return
    base = float(os.environ.get("PPM_BASELINE_MBS", "4.0"))
    f = p["x"] / base
    goals.append("- PPM at the default setting, text set: extraction >= 2 x the speed before (%.1f MB/s): %s: "
                 "%.2f x (%.1f MB/s; module build %.1f MB/s)" % (base, verdict(f >= 2), f, p["x"], p["m"]))
    xz = g(("text", "xz -9"))
    if xz:
        r = p["packed"] / xz["packed"]
        goals.append("- PPM at the default setting: text size <= 0.98 x `xz -9`'s: %s: %d bytes = %.3f x %d"
                     % (verdict(r <= 0.98), p["packed"], r, xz["packed"]))


for goal in (goal_module_pe32, goal_many_files, goal_ppm):
    goal()
if goals:
    print()
    print("Goals:")
    print()
    print("\n".join(goals))

failed = [s + " " + n for (s, n), d in data.items() if not d["ok"]]
if failed:
    print()
    print("Rows whose output differs from the input: " + ", ".join(failed))
    sys.exit(1)
