#!/usr/bin/env bash
# The task center's change poll with a large history: p50 and p95 of GET /api/v1/platform-tasks/changes
# with the 20 rows of the first page as `known` and the last cursor, for a tenant holding 10 000 tasks
# and 50 000 items, in the views "全部" and "进行中" and with a keyword; every open panel asks this
# every 5 s. Needs python3-cryptography (the sign-in is sealed). With BENCH_PG=1 the service keeps its
# data in a throwaway PostgreSQL cluster (scripts/pg-test-cluster.sh) instead of SQLite.
#   scripts/bench-tasks.sh [tasks=10000] [items per task=5] [requests per figure=300] [service binary]
set -euo pipefail
cd "$(dirname "$0")/.."
tasks="${1:-10000}"
per="${2:-5}"
requests="${3:-300}"
bin="${4:-build/bin/qingchuan-service}"
[ -x "$bin" ] || { echo "先构建本地服务：$bin 不存在"; exit 1; }

work=$(mktemp -d)
password="Bench-pass-$RANDOM$RANDOM"
pid=""
database=()
cleanup() {
  [ -n "$pid" ] && kill $pid 2>/dev/null
  [ -n "$pid" ] && wait $pid 2>/dev/null
  [ ${#database[@]} -gt 0 ] && scripts/pg-test-cluster.sh stop "$work/pg" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
if [ "${BENCH_PG:-}" = 1 ]; then
  scripts/pg-test-cluster.sh start "$work/pg" >/dev/null
  database=(--database "$(cat "$work/pg/address")")
fi

start_service() {
  "$bin" --listen 127.0.0.1:0 --data "$work/data" --demo-password "$password" "${database[@]}" >"$work/log" 2>&1 &
  pid=$!
  base=""
  for _ in $(seq 1 300); do
    base=$(grep -m1 -o 'http://[0-9.:]*' "$work/log" || true)
    [ -n "$base" ] && break
    sleep 0.1
  done
  [ -n "$base" ] || { cat "$work/log"; exit 1; }
}

# A first start writes the schema and the demo data; the history goes in while the service is down.
start_service
kill $pid; wait $pid 2>/dev/null || true; pid=""
DB="$work/data/service.db" PG="${database[1]:-}" TASKS="$tasks" PER="$per" python3 - <<'PY'
import os, random, sqlite3, subprocess, time

class Pg:
    """The same few calls over psql: reads answered at once, writes gathered into one transaction."""
    def __init__(self, address):
        self.address, self.sql = address, []
    def psql(self, *args, **kw):
        return subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-At", self.address, *args],
                              check=True, capture_output=True, text=True, **kw).stdout
    def execute(self, q, params=()):
        def lit(v):
            if v is None: return "NULL"
            if isinstance(v, int): return str(v)
            return "'" + str(v).replace("'", "''") + "'"
        parts = q.split("?")
        text = parts[0] + "".join(lit(v) + rest for v, rest in zip(params, parts[1:]))
        if text.lstrip().upper().startswith("SELECT"):
            return [tuple(line.split("|")) for line in self.psql("-F", "|", "-c", text).splitlines() if line]
        self.sql.append(text + ";")
        return self
    def fetchone(self):
        return None
    def __enter__(self):
        return self
    def __exit__(self, *exc):
        if exc[0] is None:
            self.psql("-1", "-f", "-", input="\n".join(self.sql))
        self.sql = []

db = Pg(os.environ["PG"]) if os.environ["PG"] else sqlite3.connect(os.environ["DB"])
tasks, per = int(os.environ["TASKS"]), int(os.environ["PER"])
rng = random.Random(7)
accounts = [r[0] for r in db.execute(
    "SELECT a.id, a.number FROM game_accounts a WHERE a.tenant_id = 't_xinghe' ORDER BY a.number")]
numbers = dict(db.execute("SELECT id, number FROM game_accounts WHERE tenant_id = 't_xinghe'"))
states = ["成功"] * 6 + ["失败", "部分失败", "已取消", "排队", "执行中", "等待平台"]
types = ["上架", "下架", "翻新", "同步", "更新商品"]
now = int(time.time())
seq = int(list(db.execute("SELECT COALESCE(MAX(seq), 0) FROM task_sequences WHERE tenant_id = 't_xinghe'"))[0][0])
t0 = time.time()
with db:
    for n in range(tasks):
        seq += 1
        tid = f"pt_bench{n:06d}"
        status = rng.choice(states)
        created = now - (tasks - n) * 60
        db.execute(
            "INSERT INTO platform_tasks (id, tenant_id, code, type, status, version, change_seq, created_seq, "
            "created_by, created_at, finished_at) VALUES (?, 't_xinghe', ?, ?, ?, 1, ?, ?, '压测', ?, ?)",
            (tid, f"PTB{n:07d}", rng.choice(types), status, seq, seq, created,
             None if status in ("排队", "执行中", "等待平台") else created + 300))
        db.execute("INSERT INTO platform_task_keys (tenant_id, key, task_id) VALUES ('t_xinghe', ?, ?)", (f"PTB{n:07d}", tid))
        item = "成功" if status == "成功" else status if status in ("排队", "执行中", "等待平台", "失败", "已取消") else "失败"
        for a in rng.sample(accounts, per):
            db.execute(
                "INSERT INTO platform_task_items (task_id, tenant_id, store_id, account_id, number, game_name, "
                "channel_id, status, external_id, updated_at) VALUES (?, 't_xinghe', 'st_xh_px', ?, ?, '王者荣耀', "
                "'pangxie', ?, ?, ?)",
                (tid, a, numbers[a], item, f"PXB{n:06d}{a[-3:]}", created))
            for key in (numbers[a], f"PXB{n:06d}{a[-3:]}"):
                db.execute("INSERT INTO platform_task_keys (tenant_id, key, task_id) VALUES ('t_xinghe', ?, ?) "
                           "ON CONFLICT DO NOTHING", (key, tid))
    db.execute("INSERT INTO task_sequences (tenant_id, seq, codes) VALUES ('t_xinghe', ?, ?) ON CONFLICT (tenant_id) "
               "DO UPDATE SET seq = excluded.seq", (seq, tasks))
    db.execute("ANALYZE")
print(f"{tasks} tasks and {tasks * per} items written in {time.time() - t0:.1f} s ({'PostgreSQL' if os.environ['PG'] else 'SQLite'})")
PY
start_service
cookie=$(BASE="$base" PASSWORD="$password" python3 scripts/sealed-login.py)
BASE="$base" COOKIE="$cookie" REQUESTS="$requests" python3 - <<'PY'
import http.client, json, os, time, urllib.parse
base, cookie, n = os.environ["BASE"], os.environ["COOKIE"], int(os.environ["REQUESTS"])
u = urllib.parse.urlparse(base)
conn = http.client.HTTPConnection(u.hostname, u.port)
def get(path):
    # Timed from sending the request to the last byte of the answer.
    t = time.perf_counter()
    conn.request("GET", path, headers={"Cookie": cookie})
    r = conn.getresponse()
    data = r.read()
    ms = (time.perf_counter() - t) * 1000
    if r.status != 200:
        raise SystemExit(f"{path}: {r.status} {data[:200]!r}")
    return ms, json.loads(data)
print(f"n={n} polls per line, each with the page's 20 rows as known and the last cursor")
print(f"{'view':<22}{'total':>7}{'p50 ms':>9}{'p95 ms':>9}{'max ms':>9}")
for name, q in (("全部", ""), ("进行中", "pending=1&"), ("全部 + task code", "keyword=PTB0000999&"), ("全部 + account number", "keyword=A00012&")):
    _, page = get(f"/api/v1/platform-tasks?{q}page=1&pageSize=20")
    known = ",".join(f"{t['id']}:{t['version']}" for t in page["items"])
    path = f"/api/v1/platform-tasks/changes?{q}page=1&pageSize=20&known={urllib.parse.quote(known)}&since={page['cursor']}"
    for _ in range(10):
        get(path)
    times = sorted(get(path)[0] for _ in range(n))
    p = lambda f: times[min(len(times) - 1, int(round(f * (len(times) - 1))))]
    print(f"{name:<22}{page['total']:>7}{p(0.5):>9.2f}{p(0.95):>9.2f}{times[-1]:>9.2f}")
PY
