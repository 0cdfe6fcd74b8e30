/*
 * Pins down what readCommand() takes from free text in English and Arabic: template, caption
 * style, look, output format and switches such as zoom. Whole prompts are checked through a table,
 * then short phrases one at a time. Each call stands alone, so cases can be added in any order.
 */
#include "engine/command_reader.h"

#include <gtest/gtest.h>

using namespace crovin::server;

TEST(CommandReader, TheFourStylePromptsInBothLanguages) {
  struct Case {
    const char* prompt;
    const char* templateId;
    // Null means that the prompt should leave the caption style unset.
    const char* captionStyle;
    bool zoom;
  };
  // The Arabic rows repeat the English ones in the same order with the same expected values.
  // "Minimal zoom" in the podcast prompt still counts as asking for zoom; it is not a negation.
  const Case cases[] = {
      {"Edit as a fast-paced story vlog: punchy jump cuts, punch-in zooms on my reactions, heavy "
       "b-roll, and kinetic captions.",
       "story_vlog", "kinetic", true},
      {"Cut a cinematic trailer: dramatic reveals, fast rhythmic cuts building to a climax, and a "
       "cinematic color grade.",
       "cinematic_trailer", nullptr, false},
      {"Make a clean vertical explainer short: calm pacing, minimal purposeful cuts, and clean "
       "legible captions.",
       "clean_short", "clean", false},
      {"Edit as a long-form podcast: steady pacing, remove silences tightly, minimal zoom, and "
       "clean captions.",
       "podcast_longform", "clean", true},
      {"مونتاج فلوق سريع بحبكة: قطعات سريعة، وتقريب مفاجئ على ردود فعلي، ولقطات إضافية كثيفة، "
       "وترجمة متحركة.",
       "story_vlog", "kinetic", true},
      {"اصنع تريلر سينمائي: كشوفات درامية، وقطعات إيقاعية سريعة تتصاعد نحو الذروة، وتدرّج لوني "
       "سينمائي.",
       "cinematic_trailer", nullptr, false},
      {"اصنع شورت توضيحي رأسي نظيف: إيقاع هادئ، وقطعات قليلة هادفة، وترجمة واضحة مقروءة.",
       "clean_short", "clean", false},
      {"مونتاج بودكاست طويل: إيقاع ثابت، وإزالة دقيقة للصمت، وتقريب بسيط، وترجمة نظيفة.",
       "podcast_longform", "clean", true},
  };
  for (const auto& c : cases) {
    const CommandIntent intent = readCommand(c.prompt);
    // Stops the test here when no template was found, since the next line dereferences the
    // optional.
    ASSERT_TRUE(intent.templateId.has_value()) << c.prompt;
    EXPECT_EQ(*intent.templateId, c.templateId) << c.prompt;
    // An unset style and a null expectation both become an empty string, so they compare equal.
    EXPECT_EQ(intent.captionStyle.value_or(""), c.captionStyle ? c.captionStyle : "") << c.prompt;
    EXPECT_EQ(intent.zoom, c.zoom) << c.prompt;
  }
  EXPECT_EQ(readCommand("Cut a cinematic trailer: ... cinematic color grade.").look, "cinematic");
  EXPECT_EQ(readCommand("اصنع شورت توضيحي رأسي").renderPreset, "shorts_9_16");
  // The phrase alone must set the switch, without the rest of the podcast prompt around it.
  EXPECT_TRUE(readCommand("remove silences tightly").removeSilences);
  EXPECT_TRUE(readCommand("وإزالة دقيقة للصمت").removeSilences);
}

TEST(CommandReader, KeywordsForLooksFormatsTransitionsAndNegations) {
  // Matching ignores case, and the look has its own name rather than the words of the command.
  EXPECT_EQ(readCommand("make it BLACK AND WHITE").look, "noir");
  EXPECT_EQ(readCommand("give it a warm look").look, "warm");
  EXPECT_EQ(readCommand("لون دافئ").look, "warm");
  EXPECT_EQ(readCommand("retro vibe").look, "vintage");
  EXPECT_EQ(readCommand("for TikTok").renderPreset, "tiktok_9_16");
  // A shape without a named service falls back to the shorts preset.
  EXPECT_EQ(readCommand("vertical please").renderPreset, "shorts_9_16");
  EXPECT_EQ(readCommand("for youtube").renderPreset, "youtube_16_9");
  EXPECT_EQ(readCommand("use wipe transitions").transitionKind, "wipe");
  EXPECT_EQ(readCommand("crossfade between cuts").transitionKind, "crossfade");
  EXPECT_TRUE(readCommand("no zoom please, just cut the pauses").noZoom);
  // The word "zoom" inside a refusal must not switch zoom on as well.
  EXPECT_FALSE(readCommand("no zoom please").zoom);
  EXPECT_EQ(readCommand("captions in glass style").captionStyle, "glass_liquid");
  // "none" records a refusal, which differs from the unset style of a command that does not
  // mention captions.
  EXPECT_EQ(readCommand("without captions").captionStyle, "none");
  EXPECT_TRUE(readCommand("add jump cuts").jumpCuts);
  // Text without a known keyword is no error; it shows as an empty `understood`.
  EXPECT_TRUE(readCommand("make the good bits").understood.empty());
}
