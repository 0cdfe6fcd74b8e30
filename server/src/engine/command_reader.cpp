/*
 * Turns a typed command into a CommandIntent by looking for English and Arabic keywords in a
 * lower-cased copy of the text. The checks run one after another over the whole text, so one
 * command can set several wishes, while inside an if/else chain or the look table the first match
 * wins. What is recognised also leaves a label in `understood`; the plan builder treats an empty
 * list as a command it did not understand and falls back to tightening long pauses.
 */
#include "engine/command_reader.h"

#include <algorithm>
#include <initializer_list>

namespace crovin::server {

namespace {
// Lower-cases ASCII letters only; Arabic text has no case and passes through as UTF-8.
std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    // The unsigned char parameter keeps std::tolower within its valid range, and bytes from 128 up
    // skip it, so no locale can change part of a UTF-8 sequence.
    return c < 128 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  });
  return text;
}

// Plain substring search: "caption" also finds "captions". Words must be given in lower case,
// because the text already is.
bool hasAny(const std::string& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* w) { return text.find(w) != std::string::npos; });
}

void note(CommandIntent& intent, const std::string& label) {
  // Keeps first-seen order and drops repeats, as the labels are later joined into the plan's
  // `modelUsed` text.
  if (std::find(intent.understood.begin(), intent.understood.end(), label) ==
      intent.understood.end()) {
    intent.understood.push_back(label);
  }
}
}  // namespace

// For example, "Cinematic trailer" yields the template cinematic_trailer, highlights and the look
// cinematic, with the labels "style cinematic_trailer", "highlights" and "look cinematic".
CommandIntent readCommand(const std::string& command) {
  CommandIntent intent;
  const std::string text = lowerAscii(command);

  // The four built-in style prompts, by their distinctive words in either language.
  if (hasAny(text, {"story vlog", "vlog", "فلوق", "فلوج", "فلوغ"})) {
    // A "vlog trailer" stops here with story_vlog, yet "trailer" still switches on highlights
    // further down. The ids in this chain must exist in the style table, since analysisNeeds reads
    // the rules of the style it looks up directly.
    intent.templateId = "story_vlog";
  } else if (hasAny(text, {"trailer", "تريلر", "إعلان سينمائي"})) {
    intent.templateId = "cinematic_trailer";
  } else if (hasAny(text, {"explainer", "توضيحي"})) {
    intent.templateId = "clean_short";
  } else if (hasAny(text, {"podcast", "بودكاست", "بودكاستي"})) {
    intent.templateId = "podcast_longform";
  }
  if (intent.templateId) note(intent, "style " + *intent.templateId);

  if (hasAny(text, {"silence", "silent", "pause", "dead air", "gaps", "صمت", "الصمت", "سكوت",
                    "وقفات", "الوقفات", "فراغات"})) {
    intent.removeSilences = true;
    note(intent, "silences");
  }
  if (hasAny(text,
             {"jump cut", "jump-cut", "jumpcut", "punchy", "fast cut", "quick cut", "rhythmic cut",
              "tighten", "قطعات سريعة", "قص سريع", "قطع سريع", "قطعات إيقاعية"})) {
    // Lowers the pause length that gets cut to at most 250 ms when the plan is built.
    intent.jumpCuts = true;
    note(intent, "jump cuts");
  }
  if (hasAny(text, {"highlight", "best moment", "best part", "trailer", "climax", "أبرز",
                    "أفضل اللحظات", "تريلر", "الذروة"})) {
    intent.highlights = true;
    note(intent, "highlights");
  }

  // The refusals come first because "no zoom" contains "zoom" and would otherwise match the branch
  // below.
  if (hasAny(text, {"no zoom", "without zoom", "don't zoom", "do not zoom", "no punch",
                    "بدون تقريب", "بلا تقريب", "بدون زووم"})) {
    // Kept apart from `zoom` being false, since a template brings zooms by itself and only this
    // flag holds them back.
    intent.noZoom = true;
    note(intent, "no zoom");
  } else if (hasAny(text,
                    {"zoom", "punch-in", "punch in", "push in", "push-in", "تقريب", "زووم"})) {
    intent.zoom = true;
    note(intent, "zoom");
  }

  if (hasAny(text, {"no caption", "no subtitle", "without caption", "without subtitle",
                    "بدون ترجمة", "بلا ترجمة", "بدون نص"})) {
    // An explicit "none" overrides the caption style a template would bring; leaving it unset
    // would not.
    intent.captionStyle = "none";
    note(intent, "no captions");
  } else if (hasAny(text, {"caption", "subtitle", "subs", "ترجمة", "الترجمة", "كابشن", "نصوص",
                           "عناوين"})) {
    intent.captions = true;
    // With no style word the style stays unset, and the plan takes the one from its pacing rules.
    if (hasAny(text, {"glass", "liquid", "زجاج", "سائل"})) {
      intent.captionStyle = "glass_liquid";
    } else if (hasAny(text, {"kinetic", "animated", "dynamic", "متحركة", "حركية", "ديناميكية"})) {
      intent.captionStyle = "kinetic";
    } else if (hasAny(text, {"clean", "legible", "simple", "plain", "نظيفة", "واضحة", "بسيطة",
                             "مقروءة"})) {
      intent.captionStyle = "clean";
    }
    note(intent, "captions" + (intent.captionStyle ? " " + *intent.captionStyle : ""));
  }

  // Looks, by the name of the grade preset or a common word for it.
  struct Look {
    const char* name;
    // Look must stay an aggregate: brace initialisation then keeps the word lists alive as long as
    // `looks`, which a constructor taking the list would not ensure.
    std::initializer_list<const char*> words;
  };
  // Order is priority: "vintage cinematic" gives vintage, as cinematic comes last.
  const Look looks[] = {
      {"noir",
       {"noir", "black and white", "black & white", "b&w", "monochrome", "grayscale", "greyscale",
        "أبيض وأسود", "ابيض واسود", "نوار"}},
      {"vintage",
       {"vintage", "retro", "old film", "film look", "قديم", "كلاسيكي", "ريترو", "عتيق"}},
      {"vibrant",
       {"vibrant", "vivid", "colorful", "colourful", "saturated", "حيوي", "زاهي", "مشبع"}},
      {"warm", {"warm", "golden", "دافئ", "دافئة", "ذهبي"}},
      {"cool",
       {"cool look", "cool tone", "cool grade", "cool color", "cool colour", "cold", "blue tone",
        "teal", "بارد", "باردة"}},
      {"cinematic", {"cinematic", "film grade", "movie look", "سينمائي", "سينمائية"}},
  };
  for (const Look& look : looks) {
    if (hasAny(text, look.words)) {
      intent.look = look.name;
      note(intent, std::string("look ") + look.name);
      break;
    }
  }

  // Specific targets go before general ones: "youtube shorts" matches "shorts" in the second
  // branch and becomes shorts_9_16, not youtube_16_9.
  if (hasAny(text, {"tiktok", "tik tok", "تيك توك", "تيكتوك"})) {
    intent.renderPreset = "tiktok_9_16";
  } else if (hasAny(text, {"vertical", "portrait", "9:16", "shorts", "reel", "explainer short",
                           "رأسي", "عمودي", "شورت", "ريلز"})) {
    intent.renderPreset = "shorts_9_16";
  } else if (hasAny(text, {"youtube", "horizontal", "landscape", "16:9", "widescreen", "يوتيوب",
                           "أفقي", "افقي"})) {
    intent.renderPreset = "youtube_16_9";
  }
  if (intent.renderPreset) note(intent, "format " + *intent.renderPreset);

  // Wipe and slide are tried before crossfade, whose list holds the general word "transition";
  // "wipe transitions" must give wipe.
  if (hasAny(text, {"wipe", "مسح"})) {
    intent.transitionKind = "wipe";
  } else if (hasAny(text, {"slide", "انزلاق", "تمرير"})) {
    intent.transitionKind = "slide";
  } else if (hasAny(text, {"crossfade", "cross-fade", "cross fade", "dissolve", "fade",
                           "transition", "انتقال", "انتقالات", "تلاشي", "تلاش"})) {
    intent.transitionKind = "crossfade";
  }
  if (intent.transitionKind) {
    intent.transitions = true;
    note(intent, "transitions " + *intent.transitionKind);
  }
  return intent;
}

}  // namespace crovin::server
