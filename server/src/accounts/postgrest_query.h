#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace crovin::server {

// The part of the REST query language the editor and its tools use on one table:
// select=col,col  order=col.desc,col.asc  col=eq.value / neq.value / in.(a,b)  limit  offset.
struct RestOrder {
  std::string column;
  bool descending = false;
};

struct RestFilter {
  std::string column;
  std::string op;  // "eq", "neq", "in"
  std::vector<std::string> values;
};

struct RestQuery {
  std::vector<std::string> columns;  // in the order asked for
  std::vector<RestOrder> order;
  std::vector<RestFilter> filters;
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
};

struct RestQueryResult {
  RestQuery query;
  std::string errorCode;  // empty on success
  std::string errorMessage;
};

// `allowedColumns` is the table's column list in table order (what `*` expands to).
RestQueryResult parseRestQuery(const std::multimap<std::string, std::string>& params,
                               const std::vector<std::string>& allowedColumns,
                               const std::string& table);

// "col = ?N AND ..." for the filters, numbering placeholders from `firstIndex`; the values to
// bind are appended to `values` in placeholder order. Column names come only from the parsed
// (allow-listed) query, values only through placeholders.
std::string filterSql(const std::vector<RestFilter>& filters, int firstIndex,
                      std::vector<std::string>& values);

}  // namespace crovin::server
