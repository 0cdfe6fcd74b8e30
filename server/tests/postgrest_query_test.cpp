/*
 * Checks how parseRestQuery turns PostgREST-style URL parameters into columns, filters, order and
 * paging, and how filterSql turns the filters into SQL text with numbered placeholders. Both
 * accepted queries assert an empty errorCode before looking at the query; the refused ones are
 * compared by error code alone.
 */
#include "accounts/postgrest_query.h"

#include <gtest/gtest.h>

using namespace crovin::server;

namespace {
const std::vector<std::string> kColumns = {"id",     "user_id",    "name",
                                           "status", "created_at", "updated_at"};
RestQueryResult parse(const std::multimap<std::string, std::string>& params) {
  return parseRestQuery(params, kColumns, "projects");
}
}  // namespace

TEST(RestQuery, ReadsTheEditorsProjectListQuery) {
  const auto r = parse({{"select", "id,name,status,updated_at"}, {"order", "created_at.desc"}});
  ASSERT_EQ(r.errorCode, "");
  EXPECT_EQ(r.query.columns, (std::vector<std::string>{"id", "name", "status", "updated_at"}));
  ASSERT_EQ(r.query.order.size(), 1u);
  EXPECT_EQ(r.query.order[0].column, "created_at");
  EXPECT_TRUE(r.query.order[0].descending);
}

TEST(RestQuery, StarSpacesFiltersAndPaging) {
  const auto r = parse({{"select", "*"},
                        {"id", "eq.abc"},
                        {"status", "in.(draft,\"done\")"},
                        {"name", "neq.x"},
                        {"limit", "5"},
                        {"offset", "10"}});
  ASSERT_EQ(r.errorCode, "");
  EXPECT_EQ(r.query.columns, kColumns);
  EXPECT_EQ(*r.query.limit, 5);
  EXPECT_EQ(*r.query.offset, 10);
  std::vector<std::string> values;
  // The multimap hands parameters over sorted by key, so the filters come out as id, name, status
  // whatever order the test lists them in. Numbering starts at the given 2, and the in-list takes
  // one placeholder per item: ?4 for draft, ?5 for done.
  const std::string sql = filterSql(r.query.filters, 2, values);
  EXPECT_EQ(sql, "id = ?2 AND name <> ?3 AND status IN (?4, ?5)");
  EXPECT_EQ(values, (std::vector<std::string>{"abc", "x", "draft", "done"}));
}

TEST(RestQuery, RefusesNamesOutsideTheTableAndBadSyntax) {
  // Column names end up in SQL text, so anything not on the list must be refused.
  struct Case {
    std::multimap<std::string, std::string> params;
    std::string code;
  };
  // 42703 is PostgreSQL's code for an undefined column, PGRST100 is PostgREST's for a query it
  // cannot parse. The "drop table" order ends in a valid .desc, so it must fail on its column
  // name, not on its direction.
  const Case cases[] = {
      {{{"select", "id,password_hash"}}, "42703"},
      {{{"order", "name;drop table projects.desc"}}, "42703"},
      {{{"user_id); --", "eq.1"}}, "42703"},
      {{{"order", "name.sideways"}}, "PGRST100"},
      {{{"id", "like.abc"}}, "PGRST100"},
      {{{"id", "abc"}}, "PGRST100"},
      {{{"limit", "-1"}}, "PGRST100"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.params).errorCode, c.code);
}
