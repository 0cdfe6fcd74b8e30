/*
 * Wraps one SQLite connection: opening it applies the settings, creates the tables and adds later
 * columns, after which callers prepare statements and group writes into transactions. Errors from
 * preparing, stepping and executing become exceptions, which open() turns into a failed result.
 * Nothing here takes the mutex itself, so callers hold lock() while they use a statement or
 * transaction.
 */
#include "accounts/db.h"

#include <stdexcept>

namespace crovin::server {

namespace {
// Runs at every open, but IF NOT EXISTS leaves an existing table as it is, so a new column for an
// old table belongs in kAddedColumns. Deleting a user cascades to sessions and projects, and from
// sessions to refresh tokens.
const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  user_metadata TEXT NOT NULL DEFAULT '{}',
  email_confirmed_at INTEGER,
  last_sign_in_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  token_hash TEXT NOT NULL UNIQUE,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  parent_id INTEGER,
  revoked_at INTEGER,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS refresh_tokens_by_session ON refresh_tokens(session_id);
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'draft',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS projects_by_user ON projects(user_id, created_at);
)sql";

// Columns added after the first release: a database made before them gains them on open.
struct AddedColumn {
  const char* table;
  const char* column;
  const char* definition;
};
// SQLite adds a NOT NULL column only with a non-null default; existing rows then read 0 here.
constexpr AddedColumn kAddedColumns[] = {
    {"projects", "document", "TEXT"},
    {"projects", "document_version", "INTEGER NOT NULL DEFAULT 0"},
};

void addMissingColumns(Database& db) {
  for (const AddedColumn& added : kAddedColumns) {
    // Table names can't be bound as parameters, so these constants are joined into the text. Each
    // row describes one column, with its name at index 1.
    auto info = db.prepare(("PRAGMA table_info(" + std::string(added.table) + ")").c_str());
    bool present = false;
    while (info.step()) present = present || info.text(1) == added.column;
    if (!present) {
      db.exec(("ALTER TABLE " + std::string(added.table) + " ADD COLUMN " + added.column + " " +
               added.definition)
                  .c_str());
    }
  }
}
}  // namespace

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  // On failure SQLite leaves the statement null, so throwing from the constructor, which skips the
  // destructor, leaks nothing.
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db));
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary string may be bound.
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, int64_t number) {
  sqlite3_bind_int64(stmt_, index, number);
  return *this;
}

Statement& Statement::bindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_));
}

void Statement::run() {
  while (step()) {
  }
}

std::string Statement::text(int column) const {
  // The text is fetched first because that call may convert the value, and the byte count must
  // describe the converted form. SQL NULL becomes an empty string.
  const auto* data = sqlite3_column_text(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)) : "";
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Result<std::unique_ptr<Database>> Database::open(const std::string& path) {
  using Opened = Result<std::unique_ptr<Database>>;
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &raw, flags, nullptr) != SQLITE_OK) {
    std::string error = std::string("cannot open the database ") + path + ": " +
                        (raw ? sqlite3_errmsg(raw) : "out of memory");
    // A failed open can still leave a handle to close; the message is copied out of it beforehand.
    sqlite3_close(raw);
    return Opened::fail(std::move(error));
  }
  // From here the object owns the connection, so a failure in the setup below also closes it.
  std::unique_ptr<Database> db(new Database(raw));
  try {
    // WAL keeps readers and the writer apart; FULL makes every commit durable before it is
    // acknowledged, so a killed or crashed service never loses a row it reported as written.
    db->exec("PRAGMA journal_mode=WAL");
    db->exec("PRAGMA synchronous=FULL");
    // Set per connection; without it the ON DELETE CASCADE clauses may do nothing.
    db->exec("PRAGMA foreign_keys=ON");
    // Waits up to five seconds for another connection's lock before failing.
    db->exec("PRAGMA busy_timeout=5000");
    db->exec(kSchema);
    addMissingColumns(*db);
  } catch (const std::exception& e) {
    return Opened::fail(e.what());
  }
  return Opened::ok(std::move(db));
}

Database::~Database() { sqlite3_close(db_); }

void Database::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error("database: " + text);
  }
}

// IMMEDIATE takes the write lock up front, so no other connection can write between this
// transaction's reads and its own writes. Transactions can't be nested on the one connection.
Transaction::Transaction(Database& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (!done_) {
    // An exception escaping a destructor would end the process, so a failed rollback is swallowed.
    try {
      db_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // Set only after COMMIT succeeds; if it throws, the destructor still rolls back.
  done_ = true;
}

}  // namespace crovin::server
