// The projects query string as a client sends it: httplib splits and decodes it, the service
// reads the REST query language from it. Column names in the SQL only ever come from the
// table's own list, and every value goes through a placeholder.
#include <httplib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "accounts/postgrest_query.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  httplib::Params params;
  httplib::detail::parse_query_text(text, params);
  const std::multimap<std::string, std::string> query(params.begin(), params.end());
  const std::vector<std::string> columns = {"id",     "user_id",    "name",
                                            "status", "created_at", "updated_at"};
  const auto parsed = crovin::server::parseRestQuery(query, columns, "projects");
  if (!parsed.errorCode.empty()) return 0;
  const auto known = [&](const std::string& column) {
    return std::find(columns.begin(), columns.end(), column) != columns.end();
  };
  for (const auto& column : parsed.query.columns) {
    if (!known(column)) std::abort();
  }
  for (const auto& order : parsed.query.order) {
    if (!known(order.column)) std::abort();
  }
  std::vector<std::string> values;
  const std::string sql = crovin::server::filterSql(parsed.query.filters, 2, values);
  for (const auto& filter : parsed.query.filters) {
    if (!known(filter.column)) std::abort();
  }
  // Every value is bound: none of them appears in the SQL text as a quoted literal.
  if (sql.find('\'') != std::string::npos || sql.find(';') != std::string::npos) std::abort();
  const auto placeholders = static_cast<size_t>(std::count(sql.begin(), sql.end(), '?'));
  if (placeholders != values.size()) std::abort();
  return 0;
}
