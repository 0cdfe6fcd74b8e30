/*
 * Turns REST query parameters into a checked RestQuery, and turns its filters into SQL text with
 * numbered placeholders. parseRestQuery picks a branch by parameter key, matches column names
 * against the caller's list and stops at the first problem with an error code and message.
 * filterSql relies on that work: it writes column names straight into the SQL without checking
 * them again, so its filters have to come through the parser. Columns, order, limit and offset are
 * left as data for the caller.
 */
#include "accounts/postgrest_query.h"

#include <algorithm>
#include <cstdlib>

namespace crovin::server {

namespace {
std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Yields at least one part even for empty text, which is why callers may read index 0 unchecked.
// "a, b," gives "a", "b" and "".
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    parts.push_back(
        trim(text.substr(start, at == std::string::npos ? std::string::npos : at - start)));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

bool known(const std::vector<std::string>& columns, const std::string& name) {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

bool parseCount(const std::string& text, int64_t& out) {
  // Digits only, so signs and spaces fail. The 12-digit cap keeps the value well inside int64_t,
  // so strtoll cannot overflow.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
      text.size() > 12) {
    return false;
  }
  out = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

RestQueryResult fail(std::string code, std::string message) {
  RestQueryResult result;
  result.errorCode = std::move(code);
  result.errorMessage = std::move(message);
  return result;
}
}  // namespace

RestQueryResult parseRestQuery(const std::multimap<std::string, std::string>& params,
                               const std::vector<std::string>& allowedColumns,
                               const std::string& table) {
  RestQueryResult result;
  RestQuery& query = result.query;
  // fail() builds a fresh result, so a query filled halfway is dropped on error.
  auto missingColumn = [&](const std::string& name) {
    return fail("42703", "column " + table + "." + name + " does not exist");
  };

  for (const auto& [key, value] : params) {
    if (key == "select") {
      for (const std::string& column : split(value, ',')) {
        if (column == "*") {
          query.columns.insert(query.columns.end(), allowedColumns.begin(), allowedColumns.end());
        } else if (known(allowedColumns, column)) {
          query.columns.push_back(column);
        } else {
          return missingColumn(column);
        }
      }
    } else if (key == "order") {
      for (const std::string& term : split(value, ',')) {
        const std::vector<std::string> pieces = split(term, '.');
        if (!known(allowedColumns, pieces[0])) return missingColumn(pieces[0]);
        RestOrder order{pieces[0], false};
        // The nulls options pass the check but are not recorded in RestOrder.
        for (size_t i = 1; i < pieces.size(); ++i) {
          if (pieces[i] == "desc") {
            order.descending = true;
          } else if (pieces[i] != "asc" && pieces[i] != "nullsfirst" && pieces[i] != "nullslast") {
            return fail("PGRST100", "failed to parse order (" + value + ")");
          }
        }
        query.order.push_back(order);
      }
    } else if (key == "limit" || key == "offset") {
      int64_t count = 0;
      if (!parseCount(value, count)) {
        return fail("PGRST100", "failed to parse " + key + " (" + value + ")");
      }
      (key == "limit" ? query.limit : query.offset) = count;
    } else if (key == "columns" || key == "on_conflict") {
      // Insert hints; the table's own columns decide what is written.
    } else {
      // A key that is not reserved above is taken as a column filter.
      if (!known(allowedColumns, key)) return missingColumn(key);
      // Only the first dot separates operator from operand: "eq.a.b" compares with "a.b".
      const size_t dot = value.find('.');
      if (dot == std::string::npos) {
        return fail("PGRST100", "failed to parse filter (" + value + ")");
      }
      RestFilter filter{key, value.substr(0, dot), {}};
      const std::string operand = value.substr(dot + 1);
      if (filter.op == "eq" || filter.op == "neq") {
        filter.values.push_back(operand);
      } else if (filter.op == "in" && operand.size() >= 2 && operand.front() == '(' &&
                 operand.back() == ')') {
        // The text (1,"x") gives the values 1 and x. Empty parentheses give one empty string, not
        // an empty list.
        for (std::string item : split(operand.substr(1, operand.size() - 2), ',')) {
          if (item.size() >= 2 && item.front() == '"' && item.back() == '"') {
            item = item.substr(1, item.size() - 2);
          }
          filter.values.push_back(item);
        }
      } else {
        return fail("PGRST100", "failed to parse filter (" + value + ")");
      }
      query.filters.push_back(filter);
    }
  }
  if (query.columns.empty()) query.columns = allowedColumns;
  return result;
}

// With firstIndex 3, an "eq" on a followed by a two-value "in" on b gives "a = ?3 AND b IN (?4,
// ?5)" and appends three values.
std::string filterSql(const std::vector<RestFilter>& filters, int firstIndex,
                      std::vector<std::string>& values) {
  std::string sql;
  int index = firstIndex;
  for (const RestFilter& filter : filters) {
    if (!sql.empty()) sql += " AND ";
    if (filter.op == "in") {
      // An empty list can match no row, so a false constant stands in. It uses no placeholder,
      // which keeps the numbering in step with `values`.
      if (filter.values.empty()) {
        sql += "0";
        continue;
      }
      sql += filter.column + " IN (";
      for (size_t i = 0; i < filter.values.size(); ++i) {
        sql += (i ? ", ?" : "?") + std::to_string(index++);
        values.push_back(filter.values[i]);
      }
      sql += ")";
    } else {
      // Whatever is neither "in" nor "eq" becomes <>. values[0] must exist; the parser stores
      // exactly one value for "eq" and "neq".
      sql += filter.column + (filter.op == "eq" ? " = ?" : " <> ?") + std::to_string(index++);
      values.push_back(filter.values[0]);
    }
  }
  return sql;
}

}  // namespace crovin::server
