// The interface's two language tables. Both hold the same keys in the same
// order; every text the interface shows comes from here (the language switch's
// "EN" / "عربي" captions excepted).

export type Locale = "en" | "ar";
export type Direction = "ltr" | "rtl";

export interface TemplateTexts {
  name: string;
  prompt: string;
}

const en = {
  // Header and sign-in screen
  localEditor: "Local editor",
  signOut: "Sign out",
  signIn: "Sign in",
  createAccount: "Create your account",
  authSubtitle: "Sync your projects and use the AI command engine from desktop.",
  yourName: "Your name",
  emailPh: "you@example.com",
  passwordPh: "••••••••",
  working: "Working…",
  createAccountCta: "Create account",
  switchToSignup: "Don't have an account? Sign up",
  switchToSignin: "Already have an account? Sign in",
  // Import screen and file card
  importTitle: "Import footage to begin",
  importSubtitle: "Everything renders locally on your device — your video never leaves.",
  importVideo: "Import video",
  change: "Change",
  // Transcript card
  transcriptTitle: "Transcript",
  transcribeFootage: "Transcribe this footage",
  transcribing: "Transcribing…",
  transcriptEmpty: "No words detected.",
  wordsDeletedLabel: "words deleted",
  applyTranscriptCuts: "Apply cuts to plan",
  transcriptCutsAppliedPrefix: "Cuts applied:",
  // Project, templates and command cards
  projectLabel: "Project",
  projectUnsaved: "Unsaved (not linked to a project)",
  templatesSectionTitle: "Start from a template",
  templatesSectionSub: "Prefills a ready-made style — tweak it, then Generate.",
  describeEdit: "Describe the edit (AI command engine)",
  describePh: "e.g. add punchy zoom on reactions, glass captions",
  thinking: "Thinking…",
  generate: "Generate",
  aiPlanLabel: "AI PLAN",
  // Output and manual controls card
  platform: "Platform",
  platformYoutube: "YouTube · 16:9",
  platformShorts: "Shorts · 9:16",
  platformTiktok: "TikTok · 9:16",
  qualityLabel: "Quality",
  trim: "Trim",
  secondsShort: "s",
  dynamicZoom: "Dynamic zoom",
  colorGrade: "Color grade",
  colorGradeLut: "Look",
  captionLabel: "Caption (any language — RTL handled)",
  captionPh: "e.g. مرحبا بك / Welcome",
  transitionLabel: "Transition between cuts",
  transitionNone: "None",
  transitionDurationLabel: "Transition length",
  clearAiPlan: "Clear AI plan — use manual controls",
  // Render area
  renderingLocally: "Rendering locally…",
  cancel: "Cancel",
  renderExport: "Render & export",
  exported: "Exported →",
  // What a failure of the media tools means, shown beside their own (English) message
  hintNotVideo:
    "This file is not a video the editor can read. Choose a video file such as MP4, MOV or MKV.",
  hintNoAudio: "This video has no audio track, so there is no speech to transcribe.",
  hintFolderNotWritable:
    "The chosen folder cannot be written. Export to a folder you can save to, such as Videos or Documents.",
  hintToolsMissing:
    "FFmpeg was not found. Install FFmpeg or put ffmpeg and ffprobe beside the program.",
  // Keeping the edit: undo, restore, projects, the video's whereabouts
  undo: "Undo",
  redo: "Redo",
  recentFiles: "Recent files",
  restoreTitle: "Pick up where you left off",
  restoreLine: "Your last edit was kept:",
  restoreEdit: "Restore",
  discardEdit: "Discard",
  sourceMissing: "The video of this edit was moved or deleted:",
  sourceChanged: "This is not the video the edit was made from — the file has changed:",
  locateSource: "Locate video…",
  useChangedSource: "Use it anyway",
  saveConflict: "This project was changed in another window.",
  reloadProject: "Reload",
  saveAsCopy: "Save as a copy",
  copySuffix: "(copy)",
  saveFailed: "Not saved:",

  // Player, timeline and edit preview
  player: {
    play: "Play",
    pause: "Pause",
    previewEdit: "Preview the edit",
    outputFrame: "Output frame",
    renderPreview: "Render a preview",
    renderingPreview: "Rendering a preview…",
    closeRenderedPreview: "Back to the editor's picture",
    timeline: "Timeline",
    zoomIn: "Zoom in",
    zoomOut: "Zoom out",
    trimStart: "Trim start",
    trimEnd: "Trim end",
    pendingCuts: "Struck words, not applied yet",
    aiCutsReplaced: "Applied word cuts replace the AI plan's keeps and cuts",
    planSteps: "What the export makes",
    keyboardHelp: "Keyboard shortcuts",
    keyPlayPause: "Play or pause",
    keyShuttle: "Backwards, stop, forwards (press again for faster)",
    keyFrame: "One frame back or forward",
    keyTrim: "Set the trim start or end at the playhead",
    keyStrike: "Strike the selected words",
    keyHelp: "Show or hide this help",
    close: "Close",
    cannotPlay: "This file cannot be played here.",
    makeProxy: "Make a playable copy",
    makingProxy: "Making a playable copy…",
  },

  stepTypes: {
    keep: "keep",
    cut: "cut",
    zoom: "zoom",
    caption: "caption",
    grade: "grade",
    transition: "transition",
  },
  luts: {
    cinematic: "Cinematic",
    vintage: "Vintage",
    vibrant: "Vibrant",
    noir: "Noir (B&W)",
    warm: "Warm",
    cool: "Cool",
  },
  transitionKinds: {
    crossfade: "Crossfade",
    wipe: "Wipe",
    slide: "Slide",
  },
  templates: {
    story_vlog: {
      name: "Fast-Paced Story Vlog",
      prompt:
        "Edit as a fast-paced story vlog: punchy jump cuts, punch-in zooms on my reactions, heavy b-roll, and kinetic captions.",
    },
    cinematic_trailer: {
      name: "Cinematic Trailer",
      prompt:
        "Cut a cinematic trailer: dramatic reveals, fast rhythmic cuts building to a climax, and a cinematic color grade.",
    },
    clean_short: {
      name: "Clean Explainer Short",
      prompt:
        "Make a clean vertical explainer short: calm pacing, minimal purposeful cuts, and clean legible captions.",
    },
    podcast_longform: {
      name: "Long-Form Podcast",
      prompt:
        "Edit as a long-form podcast: steady pacing, remove silences tightly, minimal zoom, and clean captions.",
    },
  },
};

/** The shape every language table has: English fixes the keys. */
export type LanguageTable = {
  [K in keyof typeof en]: (typeof en)[K] extends string
    ? string
    : (typeof en)[K] extends Record<string, TemplateTexts>
      ? Record<keyof (typeof en)[K], TemplateTexts>
      : Record<keyof (typeof en)[K], string>;
};

/** Keys of the flat text entries (the nested tables are reached through their own lookups). */
export type TextKey = {
  [K in keyof LanguageTable]: LanguageTable[K] extends string ? K : never;
}[keyof LanguageTable];

const ar: LanguageTable = {
  localEditor: "محرر محلي",
  signOut: "تسجيل الخروج",
  signIn: "تسجيل الدخول",
  createAccount: "أنشئ حسابك",
  authSubtitle: "زامن مشاريعك واستخدم محرك الأوامر بالذكاء الاصطناعي من سطح المكتب.",
  yourName: "اسمك",
  emailPh: "you@example.com",
  passwordPh: "••••••••",
  working: "جارِ العمل…",
  createAccountCta: "إنشاء حساب",
  switchToSignup: "ليس لديك حساب؟ أنشئ حساباً",
  switchToSignin: "لديك حساب بالفعل؟ سجّل الدخول",
  importTitle: "ابدأ باستيراد لقطاتك",
  importSubtitle: "كل شيء يُعالج محلياً على جهازك — فيديوك لا يغادر جهازك أبداً.",
  importVideo: "استيراد فيديو",
  change: "تغيير",
  transcriptTitle: "النص المفرّغ",
  transcribeFootage: "فرّغ هذه اللقطات صوتياً",
  transcribing: "جارِ التفريغ…",
  transcriptEmpty: "لم يتم رصد أي كلمات.",
  wordsDeletedLabel: "كلمة محذوفة",
  applyTranscriptCuts: "طبّق القصّ على الخطة",
  transcriptCutsAppliedPrefix: "تم تطبيق القصّ:",
  projectLabel: "المشروع",
  projectUnsaved: "غير محفوظ (غير مرتبط بمشروع)",
  templatesSectionTitle: "ابدأ من قالب",
  templatesSectionSub: "يملأ أسلوباً جاهزاً — عدّله ثم ولّد.",
  describeEdit: "صف التعديل (محرك الأوامر بالذكاء الاصطناعي)",
  describePh: "مثال: أضف زوم قوي على ردود الأفعال، ترجمة زجاجية",
  thinking: "جارِ التفكير…",
  generate: "توليد",
  aiPlanLabel: "خطة الذكاء الاصطناعي",
  platform: "المنصة",
  platformYoutube: "يوتيوب · 16:9",
  platformShorts: "شورتس / ريلز · 9:16",
  platformTiktok: "تيك توك · 9:16",
  qualityLabel: "الجودة",
  trim: "التقليم",
  secondsShort: "ث",
  dynamicZoom: "زوم ديناميكي",
  colorGrade: "تدرّج الألوان",
  colorGradeLut: "النمط",
  captionLabel: "الترجمة (أي لغة — يدعم RTL)",
  captionPh: "مثال: مرحبا بك / Welcome",
  transitionLabel: "الانتقال بين المقاطع",
  transitionNone: "بلا",
  transitionDurationLabel: "مدة الانتقال",
  clearAiPlan: "إلغاء خطة الذكاء الاصطناعي — استخدم التحكم اليدوي",
  renderingLocally: "جارِ المعالجة محلياً…",
  cancel: "إلغاء",
  renderExport: "معالجة وتصدير",
  exported: "تم التصدير ←",
  hintNotVideo: "هذا الملف ليس فيديو يستطيع المحرر قراءته. اختر ملف فيديو مثل MP4 أو MOV أو MKV.",
  hintNoAudio: "لا يحتوي هذا الفيديو على مسار صوتي، فلا يوجد كلام لتفريغه.",
  hintFolderNotWritable:
    "لا يمكن الكتابة في المجلد المختار. صدّر إلى مجلد يمكنك الحفظ فيه، مثل الفيديوهات أو المستندات.",
  hintToolsMissing: "لم يُعثر على FFmpeg. ثبّت FFmpeg أو ضع ffmpeg و ffprobe بجانب البرنامج.",
  // Keeping the edit: undo, restore, projects, the video's whereabouts
  undo: "تراجع",
  redo: "إعادة",
  recentFiles: "الملفات الأخيرة",
  restoreTitle: "تابع من حيث توقفت",
  restoreLine: "تم الاحتفاظ بآخر تعديل لك:",
  restoreEdit: "استعادة",
  discardEdit: "تجاهل",
  sourceMissing: "تم نقل فيديو هذا التعديل أو حذفه:",
  sourceChanged: "هذا ليس الفيديو الذي صُنع منه التعديل — لقد تغيّر الملف:",
  locateSource: "حدّد مكان الفيديو…",
  useChangedSource: "استخدمه على أي حال",
  saveConflict: "تم تغيير هذا المشروع في نافذة أخرى.",
  reloadProject: "إعادة التحميل",
  saveAsCopy: "حفظ كنسخة",
  copySuffix: "(نسخة)",
  saveFailed: "لم يُحفظ:",

  player: {
    play: "تشغيل",
    pause: "إيقاف مؤقت",
    previewEdit: "معاينة التعديل",
    outputFrame: "إطار المخرجات",
    renderPreview: "عرض معاينة",
    renderingPreview: "جارِ عرض المعاينة…",
    closeRenderedPreview: "العودة إلى صورة المحرر",
    timeline: "الخط الزمني",
    zoomIn: "تكبير",
    zoomOut: "تصغير",
    trimStart: "بداية التقليم",
    trimEnd: "نهاية التقليم",
    pendingCuts: "كلمات محذوفة لم تُطبّق بعد",
    aiCutsReplaced: "القصّ من الكلمات المطبّقة يحلّ محلّ مقاطع خطة الذكاء الاصطناعي",
    planSteps: "ما سيصنعه التصدير",
    keyboardHelp: "اختصارات لوحة المفاتيح",
    keyPlayPause: "تشغيل أو إيقاف مؤقت",
    keyShuttle: "للخلف، توقف، للأمام (اضغط مجدداً للإسراع)",
    keyFrame: "إطار واحد للخلف أو للأمام",
    keyTrim: "ضبط بداية التقليم أو نهايته عند رأس التشغيل",
    keyStrike: "حذف الكلمات المحددة",
    keyHelp: "إظهار هذه المساعدة أو إخفاؤها",
    close: "إغلاق",
    cannotPlay: "لا يمكن تشغيل هذا الملف هنا.",
    makeProxy: "اصنع نسخة قابلة للتشغيل",
    makingProxy: "جارِ صنع نسخة قابلة للتشغيل…",
  },

  stepTypes: {
    keep: "إبقاء",
    cut: "قص",
    zoom: "زوم",
    caption: "ترجمة",
    grade: "تدرّج ألوان",
    transition: "انتقال",
  },
  luts: {
    cinematic: "سينمائي",
    vintage: "كلاسيكي",
    vibrant: "نابض بالحياة",
    noir: "أبيض وأسود",
    warm: "دافئ",
    cool: "بارد",
  },
  transitionKinds: {
    crossfade: "تلاشي",
    wipe: "مسح",
    slide: "انزلاق",
  },
  templates: {
    story_vlog: {
      name: "فلوق سريع بحبكة",
      prompt:
        "مونتاج فلوق سريع بحبكة: قطعات سريعة، وتقريب مفاجئ على ردود فعلي، ولقطات إضافية كثيفة، وترجمة متحركة.",
    },
    cinematic_trailer: {
      name: "تريلر سينمائي",
      prompt:
        "اصنع تريلر سينمائي: كشوفات درامية، وقطعات إيقاعية سريعة تتصاعد نحو الذروة، وتدرّج لوني سينمائي.",
    },
    clean_short: {
      name: "شورت توضيحي نظيف",
      prompt: "اصنع شورت توضيحي رأسي نظيف: إيقاع هادئ، وقطعات قليلة هادفة، وترجمة واضحة مقروءة.",
    },
    podcast_longform: {
      name: "بودكاست طويل",
      prompt: "مونتاج بودكاست طويل: إيقاع ثابت، وإزالة دقيقة للصمت، وتقريب بسيط، وترجمة نظيفة.",
    },
  },
};

/** The read-only map from language code to language table. */
export const translations: Readonly<Record<Locale, Readonly<LanguageTable>>> = Object.freeze({
  en: en as LanguageTable,
  ar,
});

/** Reading direction of a language. */
export function directionOf(locale: Locale): Direction {
  return locale === "ar" ? "rtl" : "ltr";
}
