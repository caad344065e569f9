// The PostgreSQL engine, through libpq: a team's shared database.
#include <libpq-fe.h>

#include <chrono>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>

#include "store/engines.h"

namespace qc::store::detail {
namespace {

constexpr Oid kBytea = 17;
constexpr Oid kBool = 16;
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat8 = 701;

// Sorts errors by SQLSTATE: 40P01 becomes Busy, 23505 (a duplicate key) becomes Constraint through
// its class 23, and the rest Other. Without a result the message comes from the connection.
Error failure(PGconn* conn, const PGresult* res) {
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  const std::string s = state ? state : "";
  // Serialisation failures, deadlocks and lock timeouts ask to be retried, like SQLite's "busy".
  const Error::Kind kind = s == "40001" || s == "40P01" || s == "55P03" ? Error::Kind::Busy
                           : s.rfind("23", 0) == 0                      ? Error::Kind::Constraint
                                                                        : Error::Kind::Other;
  std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  return Error(msg, kind);
}

// Sole owner of a libpq result. Moving empties the source, so each result is cleared once; PQclear
// accepts null.
struct Result {
  PGresult* r = nullptr;
  Result() = default;
  explicit Result(PGresult* p) : r(p) {}
  Result(Result&& o) noexcept : r(o.r) { o.r = nullptr; }
  Result& operator=(Result&& o) noexcept {
    if (this != &o) {
      PQclear(r);
      r = o.r;
      o.r = nullptr;
    }
    return *this;
  }
  ~Result() { PQclear(r); }
};

// Takes ownership before looking at the status, so a failed result is freed too, after failure()
// has copied its message. A null result counts as a fatal error, while an empty query passes.
Result checked(PGconn* conn, PGresult* r) {
  Result res(r);
  const auto st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) throw failure(conn, r);
  return res;
}

// `?` → `$1`, `$2`, … outside quotes and comments; counts the parameters.
std::string numberPlaceholders(const std::string& sql, int& count) {
  std::string out;
  out.reserve(sql.size() + 16);
  count = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = sql.find(c, i + 1);
      const std::size_t stop = end == std::string::npos ? sql.size() : end + 1;
      out.append(sql, i, stop - i);
      // One short of the end, since the loop's own step moves past it.
      i = stop - 1;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const std::size_t end = sql.find('\n', i);
      const std::size_t stop = end == std::string::npos ? sql.size() : end;
      out.append(sql, i, stop - i);
      i = stop - 1;
    } else if (c == '?') {
      // `?NNN` names its parameter; a bare `?` is the one after the highest so far, as in SQLite.
      std::size_t j = i + 1;
      while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
      // For "a = ? AND b = ?1 AND c = ?" this gives $1, $1 and $2, with a count of 2. After ?3, a
      // bare ? becomes $4.
      const int n = j > i + 1 ? std::stoi(sql.substr(i + 1, j - i - 1)) : count + 1;
      count = std::max(count, n);
      out += '$';
      out += std::to_string(n);
      i = j - 1;
    } else {
      out += c;
    }
  }
  return out;
}

// The connection's statements, prepared once per text and parameter types: the server parses
// and analyses each only once. Bounded; the oldest goes first.
class Prepared {
 public:
  // The name of the prepared statement, or null where it could not be prepared (PQexecParams then).
  const char* name(PGconn* conn, const std::string& sql, const std::vector<Oid>& types) {
    // The types belong to the key because the server fixes them when preparing: the same text with
    // a parameter bound once as an integer and once as NULL gives two statements.
    std::string key = sql;
    key.append(reinterpret_cast<const char*>(types.data()), types.size() * sizeof(Oid));
    auto it = names_.find(key);
    if (it != names_.end()) return it->second.c_str();
    // A transaction that failed refuses everything until rolled back; its statements run unprepared.
    if (PQtransactionStatus(conn) == PQTRANS_INERROR) return nullptr;
    // Eviction goes by age, not use: a hit does not move an entry back. With 400 held, the next
    // new one drops the first prepared.
    if (order_.size() >= kMax) {
      Result gone(PQexec(conn, ("DEALLOCATE " + names_[order_.front()]).c_str()));
      names_.erase(order_.front());
      order_.pop_front();
    }
    // The counter moves on even when preparing fails, so a name is not used twice on a connection.
    const std::string name = "qc" + std::to_string(++counter_);
    checked(conn, PQprepare(conn, name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data()));
    // The key is copied here before the next line moves it into the map. The returned pointer
    // stays good until its entry is evicted.
    order_.push_back(key);
    return names_.emplace(std::move(key), name).first->second.c_str();
  }

 private:
  static constexpr std::size_t kMax = 400;
  std::unordered_map<std::string, std::string> names_;
  std::deque<std::string> order_;
  std::uint64_t counter_ = 0;
};

// One statement with its bindings and its current result. It runs on the first step() or on run(),
// and libpq then holds all rows in memory while row_ walks over them. It borrows the connection
// and its prepared statements, so it must not outlive them.
class PgCursor final : public Cursor {
 public:
  PgCursor(PGconn* conn, Prepared& prepared, const std::string& sql, StatementTimer* timer = nullptr)
      : conn_(conn), prepared_(&prepared), timer_(timer), template_(timer ? sql : std::string()) {
    int n = 0;
    sql_ = numberPlaceholders(sql, n);
    values_.resize(n);
    // Parameters start as NULL, so one left unbound is sent as NULL, as in SQLite.
    null_.assign(n, true);
    binary_.assign(n, 0);
    types_.assign(n, 0);
  }

  void bindNull(int i) override {
    // Checks the index before the other arrays are touched. Positions count from 0 here, while the
    // placeholders count from $1.
    at(i) = true;
    types_[i] = 0;
  }
  // Numbers and bytes say their type, which `? IS NULL` or `SELECT ?` need; text is left for the
  // server to infer, as SQLite compares text with anything.
  void bindInt(int i, std::int64_t v) override { set(i, std::to_string(v), false, kInt8); }
  void bindDouble(int i, double v) override {
    char buf[40];
    // Seventeen significant digits bring back exactly the same double; 0.1 travels as
    // 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    set(i, buf, false, kFloat8);
  }
  void bindText(int i, std::string_view v) override { set(i, std::string(v), false, 0); }
  void bindBlob(int i, const void* data, int size) override {
    set(i, std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)), true, kBytea);
  }
  void clearBindings() override {
    // Old values stay in values_, but the null flags keep them from being sent.
    null_.assign(null_.size(), true);
    types_.assign(types_.size(), 0);
  }

  bool step() override {
    if (!res_.r) execute();
    // With two rows, row_ goes from -1 to 0 and 1, then rests at 2, where hasRow() is false and
    // the getters give null or zero values. Further calls return false without running the
    // statement again.
    if (row_ + 1 >= PQntuples(res_.r)) {
      row_ = PQntuples(res_.r);
      return false;
    }
    ++row_;
    blobs_.clear();
    return true;
  }
  int run() override {
    // Runs the statement each time, even when a result is present. Rows it returns, as from
    // RETURNING, can then be read with step(), which finds the result already there.
    execute();
    // The count is an empty string for statements without one, such as CREATE TABLE, which gives
    // 0.
    const char* n = PQcmdTuples(res_.r);
    return n && *n ? std::atoi(n) : 0;
  }
  void reset() override {
    // Drops the result but keeps the bindings. Values bound after the first step() take effect
    // only after this, because step() reuses a result it has.
    res_ = Result();
    row_ = -1;
  }

  int columnCount() const override { return res_.r ? PQnfields(res_.r) : 0; }
  std::string columnName(int i) const override { return res_.r ? PQfname(res_.r, i) : ""; }
  bool isNull(int i) const override { return !hasRow() || PQgetisnull(res_.r, row_, i); }
  bool isInteger(int i) const override {
    const Oid t = res_.r ? PQftype(res_.r, i) : 0;
    return !isNull(i) && (t == kInt8 || t == kInt4 || t == kInt2);
  }
  std::int64_t getInt64(int i) const override {
    if (isNull(i)) return 0;
    const char* v = PQgetvalue(res_.r, row_, i);
    // Booleans arrive as the text t or f, which strtoll would turn into 0 both times.
    if (PQftype(res_.r, i) == kBool) return *v == 't' ? 1 : 0;
    return std::strtoll(v, nullptr, 10);
  }
  double getDouble(int i) const override { return isNull(i) ? 0.0 : std::strtod(PQgetvalue(res_.r, row_, i), nullptr); }
  const char* getText(int i) const override { return isNull(i) ? "" : PQgetvalue(res_.r, row_, i); }
  int getBytes(int i) const override {
    if (isNull(i)) return 0;
    // The length must be that of the decoded bytes: three bytes arrive as eight characters, \x and
    // six digits.
    if (PQftype(res_.r, i) == kBytea) return static_cast<int>(blob(i).size());
    return PQgetlength(res_.r, row_, i);
  }
  const void* getBlob(int i) const override {
    if (isNull(i)) return nullptr;
    if (PQftype(res_.r, i) == kBytea) return blob(i).data();
    return PQgetvalue(res_.r, row_, i);
  }

 private:
  bool hasRow() const { return res_.r && row_ >= 0 && row_ < PQntuples(res_.r); }
  std::vector<bool>::reference at(int i) {
    // Callers rely on this throw coming before any write to the arrays, which all have the same
    // length.
    if (i < 0 || i >= static_cast<int>(values_.size())) throw Error("bind index out of range");
    return null_[i];
  }
  void set(int i, std::string v, bool binary, Oid type) {
    at(i) = false;
    values_[i] = std::move(v);
    binary_[i] = binary ? 1 : 0;
    types_[i] = type;
  }
  void execute() {
    const int n = static_cast<int>(values_.size());
    std::vector<const char*> vals(n);
    std::vector<int> lens(n);
    for (int i = 0; i < n; ++i) {
      // A null pointer is how libpq is told of NULL; an empty string keeps a real pointer and
      // stays an empty value.
      vals[i] = null_[i] ? nullptr : values_[i].data();
      lens[i] = static_cast<int>(values_[i].size());
    }
    const bool timed = timer_ && timer_->on();
    const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    const auto report = [&](bool ok) {
      if (timed)
        timer_->report(template_, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), ok);
    };
    try {
      // Inside the try, so a statement that fails while being prepared is also reported to the
      // timer and gets its text added to the error.
      const char* name = prepared_->name(conn_, sql_, types_);
      // The types were given when preparing, so only the unprepared call passes them. The final 0
      // asks for results as text, which the getters parse.
      PGresult* r = name ? PQexecPrepared(conn_, name, n, vals.data(), lens.data(), binary_.data(), 0)
                         : PQexecParams(conn_, sql_.c_str(), n, types_.data(), vals.data(), lens.data(), binary_.data(), 0);
      res_ = checked(conn_, r);
      report(true);
    } catch (const Error& e) {  // the statement, never its values, for the service's log
      report(false);
      // Keeps the kind, so callers can still tell Busy from Constraint. The text is cut at 300
      // characters and shows placeholders, not bound values.
      throw Error(std::string(e.what()) + " [" + sql_.substr(0, 300) + "]", e.kind());
    }
    row_ = -1;
    blobs_.clear();
  }
  // bytea arrives as text: `\x` and hex digits.
  const std::string& blob(int i) const {
    // Decoded once per row and column. The cache owns the bytes, so a pointer from getBlob() holds
    // until the next step() or execution.
    auto it = blobs_.find(i);
    if (it != blobs_.end()) return it->second;
    std::size_t len = 0;
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(res_.r, row_, i)), &len);
    std::string bytes(reinterpret_cast<const char*>(raw), len);
    // libpq allocated this buffer, so libpq has to free it; the bytes were copied just before.
    PQfreemem(raw);
    return blobs_.emplace(i, std::move(bytes)).first->second;
  }

  PGconn* conn_;
  Prepared* prepared_;
  StatementTimer* timer_;
  std::string template_;
  std::string sql_;
  std::vector<std::string> values_;
  std::vector<bool> null_;
  std::vector<int> binary_;
  std::vector<Oid> types_;  // 0: the server infers the type from where the parameter stands
  Result res_;
  int row_ = -1;
  mutable std::map<int, std::string> blobs_;
};

// Replaces libpq's default, which prints notices to stderr, such as the one for CREATE TABLE IF
// NOT EXISTS on a table that is there.
void quiet(void*, const char*) {}

class PgConnection final : public Connection {
 public:
  explicit PgConnection(const std::string& address, StatementTimer* timer) : timer_(timer) {
    conn_ = PQconnectdb(address.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
      // Copied before PQfinish, which frees the connection and its message. The connection needs
      // finishing even after a failed attempt, and a throwing constructor does not run the
      // destructor.
      std::string msg = PQerrorMessage(conn_);
      PQfinish(conn_);
      while (!msg.empty() && msg.back() == '\n') msg.pop_back();
      throw Error("无法连接 PostgreSQL 数据库：" + msg);
    }
    PQsetNoticeProcessor(conn_, &quiet, nullptr);
    const char* host = PQhost(conn_);
    // Built from host, port and database only, so the user and password of the address do not
    // appear in the name.
    name_ = std::string("postgresql://") + (host ? host : "") + ":" + PQport(conn_) + "/" + PQdb(conn_);
    execScript("SET TIME ZONE 'UTC'");
  }
  ~PgConnection() override { PQfinish(conn_); }

  Engine engine() const override { return Engine::PostgreSQL; }
  std::unique_ptr<Cursor> prepare(const std::string& sql) override {
    return std::make_unique<PgCursor>(conn_, prepared_, sql, timer_);
  }
  int execScript(const std::string& sql) override {
    // Goes to the server as written: ? is not translated, and several statements may stand in one
    // text. The count returned is that of the last one.
    Result r = checked(conn_, PQexec(conn_, sql.c_str()));
    const char* n = PQcmdTuples(r.r);
    return n && *n ? std::atoi(n) : 0;
  }
  bool tableExists(const std::string& name) override {
    // Made without a timer, so these internal lookups are not reported. Only tables of the current
    // schema count.
    PgCursor c(conn_, prepared_, "SELECT 1 FROM pg_tables WHERE schemaname = current_schema() AND tablename = ?");
    c.bindText(0, name);
    return c.step();
  }
  std::int64_t lastInsertId() override {
    // Gives the last sequence value drawn in this session, from whichever table. An insert that
    // names its own id does not change it, and before any sequence is used the server answers with
    // an error, which is thrown.
    PgCursor c(conn_, prepared_, "SELECT lastval()");
    return c.step() ? c.getInt64(0) : 0;
  }
  const std::string& name() const override { return name_; }
  // Reads the state libpq last noted, without asking the server; a connection the server has
  // dropped shows only after a call on it has failed.
  bool healthy() const override { return PQstatus(conn_) == CONNECTION_OK; }

 private:
  PGconn* conn_ = nullptr;
  std::string name_;
  Prepared prepared_;
  StatementTimer* timer_ = nullptr;
};

}  // namespace

std::unique_ptr<Connection> openPostgres(const std::string& address, StatementTimer* timer) {
  return std::make_unique<PgConnection>(address, timer);
}

}  // namespace qc::store::detail
