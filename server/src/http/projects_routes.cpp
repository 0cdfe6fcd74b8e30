/*
 * Serves the projects table over REST in the style of PostgREST, with its query parameters,
 * headers and error codes. Each handler first identifies the caller and parses the query, and
 * either step may already have answered with an error. Reads and writes then go through
 * selectRows, which confines them to the caller's user id, except for inserts, which store that id
 * in the new row. Writes hold the database lock and a transaction, collect the affected rows as
 * JSON, and commit only once the row count suits the form of answer requested. The database lock
 * is released before a successful answer is built.
 */
#include "http/projects_routes.h"

#include "accounts/postgrest_query.h"
#include "accounts/time_text.h"
#include "accounts/tokens.h"
#include "http/http_common.h"

namespace crovin::server {

namespace {
// The column names handed to the query parser. Each one must also be a key that rowJson produces,
// since pick looks columns up there.
const std::vector<std::string> kColumns = {
    "id", "user_id", "name", "status", "created_at", "updated_at", "document", "document_version"};
// The column order is a contract with rowJson, which reads by position. The text stops after
// WHERE, so each use must append a condition.
const char* kSelectAll =
    "SELECT id, user_id, name, status, created_at, updated_at, document, document_version "
    "FROM projects WHERE ";

// A project's edit document holds its transcript, which for a long recording runs to a few
// megabytes; the limit keeps one row from filling the database by mistake.
constexpr size_t kMaxDocumentBytes = 8u * 1024u * 1024u;

// Expects a statement standing on a row of kSelectAll. The timestamps are stored as integers and
// become ISO text here, and a NULL document becomes JSON null instead of being parsed.
nlohmann::json rowJson(const Statement& row) {
  return {{"id", row.text(0)},
          {"user_id", row.text(1)},
          {"name", row.text(2)},
          {"status", row.text(3)},
          {"created_at", isoTimestamp(row.integer(4))},
          {"updated_at", isoTimestamp(row.integer(5))},
          {"document", row.isNull(6) ? nlohmann::json(nullptr)
                                     : nlohmann::json::parse(row.text(6), nullptr, false)},
          {"document_version", row.integer(7)}};
}

nlohmann::json pick(const nlohmann::json& row, const std::vector<std::string>& columns) {
  nlohmann::json out = nlohmann::json::object();
  // The row is const, so a column it lacks would be undefined behaviour rather than a null; the
  // row must therefore be a full one from rowJson.
  for (const auto& column : columns) out[column] = row[column];
  return out;
}

bool wantsObject(const httplib::Request& req) {
  return req.get_header_value("Accept").find("application/vnd.pgrst.object+json") !=
         std::string::npos;
}

bool wantsRepresentation(const httplib::Request& req) {
  return req.get_header_value("Prefer").find("return=representation") != std::string::npos;
}

void refuseNotOneRow(httplib::Response& res, size_t count) {
  sendJson(res, 406,
           {{"code", "PGRST116"},
            {"message", "JSON object requested, multiple (or no) rows returned"},
            {"details", "The result contains " + std::to_string(count) + " rows"},
            {"hint", nullptr}});
}

// A write that asked for one object must touch exactly one row, or it changes nothing: the
// caller is refused, so keeping the change would leave it unaware of what was written.
bool writeFitsAnswer(const httplib::Request& req, httplib::Response& res,
                     const nlohmann::json& rows) {
  // Array answers accept any row count, including zero. This must run before the commit, because
  // the refusal relies on the open transaction being dropped.
  if (!wantsObject(req) || rows.size() == 1) return true;
  refuseNotOneRow(res, rows.size());
  return false;
}

// Answers rows as an array, or as one object when the client asked for exactly one.
void sendRows(const httplib::Request& req, httplib::Response& res, int status,
              const nlohmann::json& rows, const std::vector<std::string>& columns) {
  nlohmann::json picked = nlohmann::json::array();
  for (const auto& row : rows) picked.push_back(pick(row, columns));
  if (wantsObject(req)) {
    // For a read this is the only place where the count is checked; a write has already passed
    // writeFitsAnswer.
    if (picked.size() != 1) return refuseNotOneRow(res, picked.size());
    sendJson(res, status, picked[0]);
    return;
  }
  res.set_header("Content-Range", picked.empty() ? std::string("*/*")
                                                 : "0-" + std::to_string(picked.size() - 1) + "/*");
  sendJson(res, status, picked);
}

// On refused the response is already filled in, so the handler must return. The user is filled in
// for use only with Caller::user.
enum class Caller { anonymous, user, refused };

// Who is asking: the public key alone is anonymous (sees no rows); a user token must be valid.
Caller identify(const httplib::Request& req, httplib::Response& res, const ServerConfig& config,
                Accounts& accounts, TokenUser& user) {
  if (!requireApiKey(req, res, config)) return Caller::refused;
  const std::string token = bearerToken(req);
  // A client that is not signed in may send the public key as its bearer token too, so that value
  // is treated like no token at all.
  if (token.empty() || constantTimeEquals(token, config.publicKey)) return Caller::anonymous;
  switch (accounts.checkAccessToken(token, user)) {
    case Accounts::TokenStatus::valid:
      return Caller::user;
    case Accounts::TokenStatus::sessionEnded:
      sendRestError(res, 401, "PGRST301", "JWT session has ended");
      return Caller::refused;
    // Leaves the switch for the general 401 below, while an ended session gets its own message
    // above.
    case Accounts::TokenStatus::invalid:
      break;
  }
  sendRestError(res, 401, "PGRST301", "JWT expired or invalid");
  return Caller::refused;
}

void refuseAnonymousWrite(httplib::Response& res) {
  sendRestError(res, 401, "42501",
                "new row violates row-level security policy for table \"projects\"");
}

// Lists the user's rows that match the query. The caller must hold the database lock. PATCH and
// DELETE use it as well, so filters, limit and offset choose the rows to write just as they choose
// the rows to read.
nlohmann::json selectRows(Database& db, const std::string& userId, const RestQuery& query) {
  std::vector<std::string> values = {userId};
  std::string sql = std::string(kSelectAll) + "user_id = ?1";
  // Parameter 1 is the user id, so the filters number theirs from 2 and append their values to the
  // same vector. The order of that vector must stay in step with the numbers in the SQL.
  const std::string filters = filterSql(query.filters, 2, values);
  if (!filters.empty()) sql += " AND " + filters;
  sql += " ORDER BY ";
  for (const RestOrder& order : query.order) {
    sql += order.column + (order.descending ? " DESC, " : " ASC, ");
  }
  // Completes the list after the trailing comma and breaks ties, so paging has a fixed order.
  // Ordering by name gives "ORDER BY name ASC, rowid DESC"; with no order requested, the highest
  // rowid comes first.
  sql += "rowid DESC";
  if (query.limit) sql += " LIMIT " + std::to_string(*query.limit);
  // SQLite accepts OFFSET only after a LIMIT, so an offset alone is written with LIMIT -1, which
  // means no limit.
  if (query.offset)
    sql += (query.limit ? " OFFSET " : " LIMIT -1 OFFSET ") + std::to_string(*query.offset);

  auto stmt = db.prepare(sql.c_str());
  // SQL parameters count from 1 and the vector from 0, hence the shift by one.
  for (size_t i = 0; i < values.size(); ++i) stmt.bind(static_cast<int>(i + 1), values[i]);
  nlohmann::json rows = nlohmann::json::array();
  while (stmt.step()) rows.push_back(rowJson(stmt));
  return rows;
}

// An empty optional means the key was not in the body. An update relies on this to leave such
// columns as they are.
struct RowInput {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> status;
  // The edit document as stored text ("null" clears it), and on an update the version of the
  // document the save was made from.
  std::optional<std::string> document;
  std::optional<int64_t> documentVersion;
};

// Reads one row of an insert or update; false (with the answer sent) when a key is unknown,
// of the wrong type, or tries to write another user's row.
bool readRowInput(const nlohmann::json& object, const std::string& userId, RowInput& input,
                  httplib::Response& res) {
  if (!object.is_object()) {
    sendRestError(res, 400, "PGRST102", "All object keys must match");
    return false;
  }
  for (const auto& [key, value] : object.items()) {
    if (key == "id" || key == "name" || key == "status") {
      if (!value.is_string()) {
        sendRestError(res, 400, "22P02", "invalid input for column \"" + key + "\"");
        return false;
      }
      (key == "id"     ? input.id
       : key == "name" ? input.name
                       : input.status) = value.get<std::string>();
    } else if (key == "user_id") {
      // Naming the owner is allowed as long as it is the caller. The value is not kept, because
      // the writes take the user id from the token.
      if (!value.is_string() || value.get<std::string>() != userId) {
        sendRestError(res, 403, "42501",
                      "new row violates row-level security policy for table \"projects\"");
        return false;
      }
    } else if (key == "document") {
      if (!value.is_object() && !value.is_null()) {
        sendRestError(res, 400, "22P02",
                      "invalid input for column \"document\": expected an object");
        return false;
      }
      // A JSON null is dumped as the four letters null, which the writes later turn into SQL NULL.
      // This keeps clearing the document distinct from not mentioning it.
      input.document = value.dump();
      // Measures the serialised text that would be stored, not the request body, so whitespace
      // between the client's tokens does not count. Exactly 8388608 bytes still pass.
      if (input.document->size() > kMaxDocumentBytes) {
        sendRestError(res, 413, "54000",
                      "the project document is " + std::to_string(input.document->size()) +
                          " bytes, more than the limit of " +
                          std::to_string(kMaxDocumentBytes / (1024 * 1024)) + " MB");
        return false;
      }
    } else if (key == "document_version") {
      if (!value.is_number_integer()) {
        sendRestError(res, 400, "22P02", "invalid input for column \"document_version\"");
        return false;
      }
      input.documentVersion = value.get<int64_t>();
    } else if (key == "created_at" || key == "updated_at") {
      // Set by the service.
    } else {
      sendRestError(res, 400, "PGRST204",
                    "Could not find the '" + key + "' column of 'projects' in the schema cache");
      return false;
    }
  }
  // Required columns are not checked here, since an insert needs a name and an update does not.
  return true;
}

// Writes parse the query too: its filters pick the rows for PATCH and DELETE, and its columns
// shape the returned representation. An empty result means the 400 is already sent.
std::optional<RestQuery> parsedQuery(const httplib::Request& req, httplib::Response& res) {
  RestQueryResult parsed = parseRestQuery(queryParams(req), kColumns, "projects");
  if (!parsed.errorCode.empty()) {
    sendRestError(res, 400, parsed.errorCode, parsed.errorMessage);
    return std::nullopt;
  }
  return parsed.query;
}
}  // namespace

// Takes neither the lock nor a transaction itself. The name is stored as given, without the check
// for an empty one that the POST handler makes.
nlohmann::json addProjectForUser(Database& db, const std::string& userId, const std::string& name) {
  const std::string id = randomUuid();
  const int64_t now = nowMicros();
  db.prepare(
        "INSERT INTO projects (id, user_id, name, status, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, 'draft', ?4, ?4)")
      .bind(1, id)
      .bind(2, userId)
      .bind(3, name)
      .bind(4, now)
      .run();
  // Read back rather than assembled from the arguments, so the document columns, which the insert
  // leaves out, show what the table gave them.
  auto row = db.prepare((std::string(kSelectAll) + "id = ?1").c_str());
  row.bind(1, id);
  row.step();
  return rowJson(row);
}

void registerProjectRoutes(httplib::Server& server, const ServerConfig& config, Database& db,
                           Accounts& accounts) {
  const std::string path = "/rest/v1/projects";

  server.Get(path, [&](const httplib::Request& req, httplib::Response& res) {
    TokenUser user;
    const Caller caller = identify(req, res, config, accounts, user);
    if (caller == Caller::refused) return;
    auto query = parsedQuery(req, res);
    if (!query) return;
    // An anonymous read succeeds with an empty list, but a client that asked for a single object
    // gets the 406 for zero rows.
    if (caller == Caller::anonymous) {
      sendRows(req, res, 200, nlohmann::json::array(), query->columns);
      return;
    }
    auto lock = db.lock();
    const nlohmann::json rows = selectRows(db, user.userId, *query);
    // The rows are already copied into JSON, so other requests need not wait while the answer is
    // built.
    lock.unlock();
    sendRows(req, res, 200, rows, query->columns);
  });

  server.Post(path, [&](const httplib::Request& req, httplib::Response& res) {
    TokenUser user;
    const Caller caller = identify(req, res, config, accounts, user);
    if (caller == Caller::refused) return;
    auto query = parsedQuery(req, res);
    if (!query) return;
    if (caller == Caller::anonymous) return refuseAnonymousWrite(res);
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return sendRestError(res, 400, "PGRST102", "Empty or invalid json");
    // A lone object is wrapped so that both forms share one loop. An empty array inserts nothing
    // and is answered with 201, unless one object was requested.
    const nlohmann::json objects = body.is_array() ? body : nlohmann::json::array({body});

    // The whole batch is checked before the database is locked, so one bad row refuses the request
    // before anything is inserted.
    std::vector<RowInput> inputs;
    for (const auto& object : objects) {
      RowInput input;
      if (!readRowInput(object, user.userId, input, res)) return;
      if (!input.name || input.name->empty()) {
        return sendRestError(res, 400, "23502",
                             "null value in column \"name\" of relation \"projects\" violates "
                             "not-null constraint");
      }
      inputs.push_back(input);
    }

    // The lock is declared before the transaction, so an early return destroys the transaction
    // first and the rollback finishes while the lock is still held.
    auto lock = db.lock();
    Transaction tx(db);
    nlohmann::json rows = nlohmann::json::array();
    for (const RowInput& input : inputs) {
      const std::string id = input.id.value_or(randomUuid());
      // Looks across the rows of all users, because the id must be unique in the whole table. It
      // also catches an id repeated within one batch, as the earlier insert is visible inside the
      // same transaction.
      auto exists = db.prepare("SELECT 1 FROM projects WHERE id = ?1");
      exists.bind(1, id);
      if (exists.step()) {
        return sendRestError(res, 409, "23505",
                             "duplicate key value violates unique constraint \"projects_pkey\"");
      }
      const int64_t now = nowMicros();
      // A new row's document starts at version 1; the version in the body, if any, is ignored.
      const bool hasDocument = input.document && *input.document != "null";
      auto insert = db.prepare(
          "INSERT INTO projects (id, user_id, name, status, created_at, updated_at, document, "
          "document_version) VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7)");
      insert.bind(1, id).bind(2, user.userId).bind(3, *input.name);
      insert.bind(4, input.status.value_or("draft")).bind(5, now);
      if (hasDocument)
        insert.bind(6, *input.document);
      else
        insert.bindNull(6);
      // Version 0 marks a row created without a document. The first save of a document must then
      // name version 0, and it stores version 1.
      insert.bind(7, int64_t{hasDocument ? 1 : 0}).run();
      auto row = db.prepare((std::string(kSelectAll) + "id = ?1").c_str());
      row.bind(1, id);
      row.step();
      rows.push_back(rowJson(row));
    }
    if (!writeFitsAnswer(req, res, rows)) return;  // rolled back with the transaction
    tx.commit();
    lock.unlock();
    // Without the Prefer header the client gets only the status and no body.
    if (wantsRepresentation(req)) return sendRows(req, res, 201, rows, query->columns);
    res.status = 201;
  });

  server.Patch(path, [&](const httplib::Request& req, httplib::Response& res) {
    TokenUser user;
    const Caller caller = identify(req, res, config, accounts, user);
    if (caller == Caller::refused) return;
    auto query = parsedQuery(req, res);
    if (!query) return;
    if (caller == Caller::anonymous) return refuseAnonymousWrite(res);
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    RowInput input;
    // Malformed JSON and arrays are refused here as well, since neither is an object; unlike POST,
    // an update takes a single set of values.
    if (!readRowInput(body, user.userId, input, res)) return;
    if (input.id) {
      return sendRestError(res, 400, "PGRST204", "The 'id' column of 'projects' cannot be changed");
    }
    if (input.name && input.name->empty()) {
      return sendRestError(res, 400, "23514", "a project's name cannot be empty");
    }
    // A document is saved over the version it was made from, so a save from a window that has
    // not seen another window's change cannot overwrite it unnoticed.
    if (input.document.has_value() != input.documentVersion.has_value()) {
      return sendRestError(res, 400, "22023",
                           "a document is saved together with the document_version it was made "
                           "from");
    }

    auto lock = db.lock();
    Transaction tx(db);
    // Read under the same lock and transaction as the updates below, so the versions compared are
    // the ones being replaced.
    nlohmann::json matched = selectRows(db, user.userId, *query);
    // Taken once, so all rows changed by one request carry the same updated_at.
    const int64_t now = nowMicros();
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : matched) {
      const std::string id = row["id"];
      // If version 5 is stored and the save was made from version 4, the answer is 409. Returning
      // here also undoes the rows that earlier turns of the loop changed.
      if (input.documentVersion && row["document_version"] != *input.documentVersion) {
        return sendRestError(res, 409, "40001",
                             "the project's document was changed elsewhere: stored version " +
                                 row["document_version"].dump() +
                                 ", this save was made from version " +
                                 std::to_string(*input.documentVersion));
      }
      if (input.document) {
        // Raises the version in the same statement that replaces the text: a save made from 5
        // leaves 6. Clearing the document counts as a change too, so an older window's save is
        // refused afterwards.
        auto save = db.prepare(
            "UPDATE projects SET document = ?1, document_version = document_version + 1 "
            "WHERE id = ?2 AND user_id = ?3 AND document_version = ?4");
        if (*input.document == "null")
          save.bindNull(1);
        else
          save.bind(1, *input.document);
        save.bind(2, id).bind(3, user.userId).bind(4, *input.documentVersion).run();
      }
      // A NULL parameter makes COALESCE keep the stored value, so one statement serves any mix of
      // name and status. It also runs for a save of the document alone, to move updated_at.
      auto update = db.prepare(
          "UPDATE projects SET name = COALESCE(?1, name), status = COALESCE(?2, status), "
          "updated_at = ?3 WHERE id = ?4 AND user_id = ?5");
      if (input.name)
        update.bind(1, *input.name);
      else
        update.bindNull(1);
      if (input.status)
        update.bind(2, *input.status);
      else
        update.bindNull(2);
      update.bind(3, now).bind(4, id).bind(5, user.userId).run();
      // The matched row holds the values from before the update, so the answer needs a fresh read.
      auto updated = db.prepare((std::string(kSelectAll) + "id = ?1").c_str());
      updated.bind(1, id);
      if (updated.step()) rows.push_back(rowJson(updated));
    }
    if (!writeFitsAnswer(req, res, rows)) return;  // rolled back with the transaction
    tx.commit();
    lock.unlock();
    if (wantsRepresentation(req)) return sendRows(req, res, 200, rows, query->columns);
    res.status = 204;
  });

  server.Delete(path, [&](const httplib::Request& req, httplib::Response& res) {
    TokenUser user;
    const Caller caller = identify(req, res, config, accounts, user);
    if (caller == Caller::refused) return;
    auto query = parsedQuery(req, res);
    if (!query) return;
    if (caller == Caller::anonymous) return refuseAnonymousWrite(res);

    auto lock = db.lock();
    Transaction tx(db);
    // The rows are read before they are deleted, because they are both the count to check and the
    // representation to return.
    nlohmann::json matched = selectRows(db, user.userId, *query);
    for (const auto& row : matched) {
      db.prepare("DELETE FROM projects WHERE id = ?1 AND user_id = ?2")
          .bind(1, row["id"].get<std::string>())
          .bind(2, user.userId)
          .run();
    }
    // A request for one object that matched two rows ends here with 406, and both rows stay.
    if (!writeFitsAnswer(req, res, matched)) return;  // rolled back with the transaction
    tx.commit();
    lock.unlock();
    if (wantsRepresentation(req)) return sendRows(req, res, 200, matched, query->columns);
    res.status = 204;
  });
}

}  // namespace crovin::server
