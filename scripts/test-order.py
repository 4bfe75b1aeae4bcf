#!/usr/bin/python3
"""Runs every Qt Test program of the suite with its test functions reversed,
then shuffled (a seed printed, or given), so that no test depends on what an
earlier one left behind. Run from scripts/test-order.sh, which starts the
test server as scripts/test.sh does.

    test-order.py BUILD_DIR [SEED]
"""
import json, os, random, subprocess, sys

build = sys.argv[1]
seed = int(sys.argv[2]) if len(sys.argv) > 2 else random.randrange(1 << 30)
info = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                                 capture_output=True, text=True).stdout)
failed = []
rng = random.Random(seed)
print(f"seed {seed}")
for test in info["tests"]:
    cmd = test.get("command")
    if not cmd or not os.path.basename(cmd[0]).startswith("tst_") or len(cmd) > 1:
        continue  # only whole Qt Test programs; those run on a subset are covered by their whole run
    env = dict(os.environ)
    for prop in test.get("properties", []):
        if prop["name"] == "ENVIRONMENT":
            env.update(v.split("=", 1) for v in prop["value"])
    cwd = next((p["value"] for p in test.get("properties", []) if p["name"] == "WORKING_DIRECTORY"), build)
    listed = subprocess.run([cmd[0], "-functions"], env=env, cwd=cwd, capture_output=True, text=True)
    functions = [l.strip().removesuffix("()") for l in listed.stdout.splitlines() if l.strip().endswith("()")]
    if not functions:
        continue
    shuffled = functions[:]
    rng.shuffle(shuffled)
    for label, order in (("reversed", functions[::-1]), ("shuffled", shuffled)):
        run = subprocess.run([cmd[0], *order], env=env, cwd=cwd, capture_output=True, text=True)
        totals = [l for l in run.stdout.splitlines() if l.startswith("Totals:")]
        print(f"{test['name']} {label}: {totals[-1] if totals else 'no totals'} (exit {run.returncode})", flush=True)
        if run.returncode != 0:
            failed.append(f"{test['name']} {label}")
            sys.stdout.write("\n".join(l for l in run.stdout.splitlines() if l.startswith(("FAIL", "   Loc", "   Actual", "   Expected"))) + "\n")
print(f"{len(failed)} programs failed in another order" + (": " + ", ".join(failed) if failed else ""))
sys.exit(1 if failed else 0)
