/*
 * Tests the two ways a plan in JSON is handled: validatePlan lists every rule the plan breaks,
 * while editPlanFromJsonText reads leniently and refuses only what cannot be taken as a plan. Text
 * can therefore read without error and still not conform. The validation tests start from the
 * running example as JSON and change a small part of it; the reading tests use texts of their own.
 */
#include "crovin/plan.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace crovin {
namespace {

// Built anew on each call, so a test can edit its plan without affecting another.
Json conformingPlan() { return toJson(fixtures::runningExamplePlan()); }

TEST(ValidatePlan, TheRunningExampleAndAnEmptyPlanConform) {
  EXPECT_EQ(validatePlan(conformingPlan()), std::vector<std::string>{});
  Json empty = conformingPlan();
  empty["steps"] = Json::array();
  EXPECT_TRUE(validatePlan(empty).empty());
  // The typed plan goes through its own overload, which must agree with the JSON one.
  EXPECT_TRUE(validatePlan(fixtures::runningExamplePlan()).empty());
}

// One step replaced or one key changed, and whether the plan still conforms.
TEST(ValidatePlan, AppliesEveryRuleOfTheModel) {
  // Limits are tested on both sides: an intensity of 1 or 3 conforms, 0.99 and 3.01 do not; a
  // range may start at 0 but not end there. A range running backwards conforms, so code that uses
  // a valid plan cannot take startMs < endMs for granted. A caption may leave its text out but may
  // not set it to null, and a grade may name any look, as gradeFilterChain has a default.
  const struct {
    const char* name;
    const char* stepJson;  // replaces step 0; empty: change the plan instead
    const char* planKey;
    const char* planValue;  // JSON; empty: remove the key
    bool conforms;
  } cases[] = {
      {"zoom at 1",
       R"({"type":"zoom","range":{"mediaAssetId":"a","startMs":0,"endMs":1},"intensity":1})", "",
       "", true},
      {"zoom at 3",
       R"({"type":"zoom","range":{"mediaAssetId":"a","startMs":0,"endMs":1},"intensity":3})", "",
       "", true},
      {"zoom at 0.99",
       R"({"type":"zoom","range":{"mediaAssetId":"a","startMs":0,"endMs":1},"intensity":0.99})", "",
       "", false},
      {"zoom at 3.01",
       R"({"type":"zoom","range":{"mediaAssetId":"a","startMs":0,"endMs":1},"intensity":3.01})", "",
       "", false},
      {"zoom without intensity",
       R"({"type":"zoom","range":{"mediaAssetId":"a","startMs":0,"endMs":1}})", "", "", false},
      {"range from 0", R"({"type":"keep","range":{"mediaAssetId":"a","startMs":0,"endMs":1}})", "",
       "", true},
      {"range ending at 0", R"({"type":"keep","range":{"mediaAssetId":"a","startMs":0,"endMs":0}})",
       "", "", false},
      {"range running backwards",
       R"({"type":"cut","range":{"mediaAssetId":"a","startMs":5000,"endMs":4000}})", "", "", true},
      {"range starting below 0",
       R"({"type":"cut","range":{"mediaAssetId":"a","startMs":-1,"endMs":4000}})", "", "", false},
      {"range without asset", R"({"type":"cut","range":{"startMs":0,"endMs":4000}})", "", "",
       false},
      {"transition of 0 ms", R"({"type":"transition","atMs":10,"kind":"wipe","durationMs":0})", "",
       "", false},
      {"transition at 0", R"({"type":"transition","atMs":0,"kind":"wipe","durationMs":10})", "", "",
       true},
      {"transition of unknown kind",
       R"({"type":"transition","atMs":0,"kind":"spin","durationMs":10})", "", "", false},
      {"caption without text",
       R"({"type":"caption","range":{"mediaAssetId":"a","startMs":0,"endMs":1},"style":"clean"})",
       "", "", true},
      {"caption with null text",
       R"({"type":"caption","range":{"mediaAssetId":"a","startMs":0,"endMs":1},"style":"clean","text":null})",
       "", "", false},
      {"caption of unknown style",
       R"({"type":"caption","range":{"mediaAssetId":"a","startMs":0,"endMs":1},"style":"bold"})",
       "", "", false},
      {"grade with any look name",
       R"({"type":"grade","range":{"mediaAssetId":"a","startMs":0,"endMs":1},"lut":"sepia"})", "",
       "", true},
      {"unknown step type",
       R"({"type":"speed","range":{"mediaAssetId":"a","startMs":0,"endMs":1}})", "", "", false},
      {"step with extra key",
       R"({"type":"keep","note":"x","range":{"mediaAssetId":"a","startMs":0,"endMs":1}})", "", "",
       true},
      {"no parentVersionId", "", "parentVersionId", "", false},
      {"parentVersionId null", "", "parentVersionId", "null", true},
      {"parentVersionId text", "", "parentVersionId", "\"v0\"", true},
      {"extra modelUsed", "", "modelUsed", "\"gpt\"", true},
      {"custom preset", "", "renderPreset", "\"custom\"", true},
      {"unknown preset", "", "renderPreset", "\"square\"", false},
      {"no id", "", "id", "", false},
      {"numeric createdAt", "", "createdAt", "0", false},
      {"steps not a list", "", "steps", "{}", false},
  };
  for (const auto& c : cases) {
    // A fresh plan for each row keeps one row's change out of the next.
    Json plan = conformingPlan();
    // Dereferencing reads the first character, which is the terminator, and so false, for an empty
    // text. A row with a step ignores its plan key and value.
    if (*c.stepJson) {
      plan["steps"][0] = Json::parse(c.stepJson);
    } else if (*c.planValue) {
      // The value is parsed as JSON, so "null" sets the key to null, whereas an empty text removes
      // it in the branch below.
      plan[c.planKey] = Json::parse(c.planValue);
    } else {
      plan.erase(c.planKey);
    }
    const auto problems = validatePlan(plan);
    EXPECT_EQ(problems.empty(), c.conforms)
        << c.name << ": " << (problems.empty() ? "" : problems[0]);
  }
}

TEST(ValidatePlan, NamesEachBrokenRule) {
  Json plan = conformingPlan();
  // Index 2 is the zoom and index 5 the transition in the running example; the edits rely on that
  // order.
  plan["steps"][2]["intensity"] = 4;
  plan["steps"][5]["durationMs"] = 0;
  plan.erase("createdAt");
  // Problems come in the validator's own order, not that of the edits, and the list goes on after
  // the first one. Step indices count from 0.
  EXPECT_EQ(validatePlan(plan),
            (std::vector<std::string>{"steps[2].intensity must be from 1 to 3",
                                      "steps[5].durationMs must be greater than 0",
                                      "createdAt is required"}));
  // A value that is no object gives this one problem and no list of missing keys.
  EXPECT_EQ(validatePlan(Json("text")), std::vector<std::string>{"plan must be an object"});
}

TEST(PlanJson, RoundTripsKeepingStepOrderAndUnknownKeys) {
  // The text mixes known content with things the model does not know: a step of type "speed", a
  // "note" object on a keep step and a "modelUsed" key on the plan. The caption has no text, and
  // writing the plan must not add one.
  const char* text =
      R"({"id":"p","projectId":"desktop","versionId":"v","parentVersionId":null,"steps":[)"
      R"({"type":"transition","atMs":5000,"kind":"crossfade","durationMs":500},)"
      R"({"type":"caption","range":{"mediaAssetId":"D:\\m.mp4","startMs":8500,"endMs":11000},"style":"kinetic"},)"
      R"({"type":"keep","range":{"mediaAssetId":"D:\\m.mp4","startMs":0.5,"endMs":5000},"note":{"by":"ai"}},)"
      R"({"type":"speed","factor":2}],)"
      R"("renderPreset":"youtube_16_9","createdAt":"1970-01-01T00:00:00.000Z","modelUsed":"m-1"})";
  Result<EditPlan> plan = editPlanFromJsonText(text);
  ASSERT_TRUE(plan.ok()) << plan.error();
  // Stops here on a wrong count, as the lines below index into the list.
  ASSERT_EQ(plan.value().steps.size(), 4u);
  EXPECT_EQ(plan.value().steps[0].type, "transition");
  EXPECT_FALSE(plan.value().steps[1].text.has_value());
  EXPECT_EQ(plan.value().steps[3].type, "speed");
  EXPECT_EQ(plan.value().extra["modelUsed"], "m-1");
  // Comparing the whole text also proves what the checks above do not look at: the unknown keys
  // inside steps, the order of keys and the value 0.5.
  EXPECT_EQ(toJsonText(plan.value()), text);
}

TEST(PlanJson, KeysOfTheWrongKindLeaveTheStepWithoutThem) {
  // The zoom's endMs is text, and that drops the whole range, not just its end. The caption's
  // range only lacks its asset, so it is kept with an empty name. A null caption text reads as
  // absent here, although validatePlan refuses it in the JSON.
  Result<EditPlan> plan = editPlanFromJsonText(
      R"({"steps":[{"type":"zoom","range":{"mediaAssetId":"a","startMs":0,"endMs":"9"},"intensity":"2"},)"
      R"({"type":"caption","range":{"startMs":0,"endMs":9},"style":"clean","text":null}]})");
  ASSERT_TRUE(plan.ok());
  const PlanStep& zoom = plan.value().steps[0];
  EXPECT_FALSE(zoom.range.has_value());
  EXPECT_FALSE(zoom.intensity.has_value());
  const PlanStep& caption = plan.value().steps[1];
  // Must hold before the range is dereferenced on the next line.
  ASSERT_TRUE(caption.range.has_value());
  EXPECT_EQ(caption.range->mediaAssetId, "");
  EXPECT_FALSE(caption.text.has_value());
}

TEST(PlanJson, RefusesWhatIsNoPlanAtAll) {
  // The messages carry no prefix at this level; requestFromFields puts "render request: " in front
  // of a plan error.
  EXPECT_EQ(editPlanFromJsonText("[]").error(), "plan must be an object");
  EXPECT_EQ(editPlanFromJsonText(R"({"steps":3})").error(), "plan steps must be a list");
  // Steps are counted from 0, so the 7 in second place is step 1. One bad entry refuses the whole
  // plan, even though the step before it is readable.
  EXPECT_EQ(editPlanFromJsonText(R"({"steps":[{"type":"keep"},7]})").error(),
            "plan step 1 must be an object");
  // Only the failure is checked for broken JSON, as in the table of json_api_test.cpp, where the
  // parser's wording is not pinned either.
  EXPECT_FALSE(editPlanFromJsonText("{").ok());
  // Null steps are accepted by the reader, unlike the number 3 above.
  EXPECT_TRUE(editPlanFromJsonText(R"({"steps":null})").ok());
}

}  // namespace
}  // namespace crovin
