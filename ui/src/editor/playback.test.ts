// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { keyAction, keyBelongsToTarget, strikeWords } from "./editorKeys";
import { Playback, type VideoLike } from "./playback";
import { initialEditorState } from "./state";

type FakeVideo = VideoLike & { plays: number; seeks: number[] };

/** A video that advances only when the test says so; it notes every seek. */
function fakeVideo(): FakeVideo {
  let time = 0;
  return {
    get currentTime() {
      return time;
    },
    set currentTime(value: number) {
      time = value;
      this.seeks.push(value);
    },
    duration: 10,
    paused: true,
    seeking: false,
    readyState: 4,
    playbackRate: 1,
    plays: 0,
    seeks: [],
    play() {
      this.paused = false;
      this.plays++;
    },
    pause() {
      this.paused = true;
    },
  };
}

/** A playhead on one video (and maybe a second, waiting one) with a timer the test fires. */
function rig(second?: FakeVideo) {
  const video = fakeVideo();
  let pending: (() => void) | null = null;
  const delays: number[] = [];
  let clock = 0;
  const playback = new Playback(
    (callback, delayMs) => ((pending = callback), delays.push(delayMs), 1),
    () => clock,
  );
  playback.attach(video);
  if (second) playback.attach(second, 1);
  /** Lets `seconds` of media pass on whichever video plays, then runs the playhead's tick. */
  const advance = (seconds: number) => {
    clock += seconds * 1000;
    for (const v of [video, second]) {
      // Played time is not a seek: move the clock behind the setter's back.
      if (v && !v.paused) {
        const seeks = v.seeks.length;
        v.currentTime += seconds * v.playbackRate;
        v.seeks.length = seeks;
      }
    }
    const run = pending;
    pending = null;
    run?.();
  };
  return { video, playback, advance, delays };
}

describe("the playhead", () => {
  it("plays, pauses and reports the time", () => {
    const { video, playback, advance } = rig();
    const seen: number[] = [];
    playback.subscribe((s) => seen.push(Math.round(s.timeMs)));
    playback.toggle();
    expect(video.paused).toBe(false);
    advance(0.5);
    advance(0.5);
    playback.toggle();
    expect(video.paused).toBe(true);
    expect(playback.snapshot()).toMatchObject({ playing: false, timeMs: 1000 });
    expect(seen).toContain(500);
  });

  it("seeks within the file", () => {
    const { video, playback } = rig();
    for (const [asked, landed] of [
      [2500, 2.5],
      [-100, 0],
      [99000, 10],
    ]) {
      playback.seek(asked);
      expect(video.currentTime).toBe(landed);
      expect(playback.snapshot().timeMs).toBe(landed * 1000);
    }
  });

  it("shuttles: L faster each press up to 4×, J backwards, K stops", () => {
    const { video, playback, advance } = rig();
    playback.shuttle(1);
    playback.shuttle(1);
    playback.shuttle(1);
    playback.shuttle(1);
    expect([video.playbackRate, playback.snapshot().rate]).toEqual([4, 4]);
    playback.seek(5000);
    playback.shuttle(-1);
    expect(video.paused).toBe(true);
    advance(1);
    expect(video.currentTime).toBeCloseTo(4, 5);
    playback.shuttle(-1);
    expect(playback.snapshot().rate).toBe(-2);
    playback.pause();
    expect(playback.snapshot()).toMatchObject({ playing: false, rate: 1 });
  });

  it("in preview mode plays the edit's stretches in order, seeking over the cuts with one video", () => {
    const { video, playback, advance } = rig();
    playback.setStretches([
      { startMs: 1000, endMs: 2000, outStartMs: 0 },
      { startMs: 5000, endMs: 6000, outStartMs: 1000 },
    ]);
    playback.setPreview(true);
    playback.play();
    expect(video.currentTime).toBe(1); // the edit starts where its first stretch does
    advance(0.6);
    advance(0.5); // past 2.0: on to 5.0
    expect(video.currentTime).toBe(5);
    advance(0.5);
    advance(0.6); // past the last stretch: stop
    expect(playback.snapshot().playing).toBe(false);
    expect(video.paused).toBe(true);
    playback.play(); // again from the start of the edit
    expect(video.currentTime).toBe(1);
  });

  const threeStretches = [
    { startMs: 1000, endMs: 2000, outStartMs: 0 },
    { startMs: 5000, endMs: 6000, outStartMs: 1000 },
    { startMs: 8000, endMs: 9000, outStartMs: 2000 },
  ];

  it("in preview mode swaps to the waiting video at each cut instead of seeking", () => {
    const second = fakeVideo();
    const { video, playback, advance, delays } = rig(second);
    playback.setStretches(threeStretches);
    playback.setPreview(true);
    expect(second.seeks).toEqual([1]); // waits where the edit starts
    playback.play();
    // The edit starts on the waiting video at once, and the first one goes to the next jump.
    expect(playback.snapshot()).toMatchObject({ shown: 1, playing: true });
    expect([second.paused, video.paused, video.seeks]).toEqual([false, true, [5]]);
    advance(0.5);
    advance(0.495);
    // Just before the cut the next tick comes at the cut, not a whole tick later.
    expect(delays.at(-1)).toBeLessThanOrEqual(5);
    advance(0.005);
    expect(playback.snapshot()).toMatchObject({ shown: 0, playing: true, timeMs: 5000 });
    // No seek at the cut: the first video was already there.
    expect([video.paused, second.paused, video.seeks]).toEqual([false, true, [5]]);
    expect(second.seeks).toEqual([1, 8]);
    advance(0.6);
    advance(0.4);
    expect(playback.snapshot().shown).toBe(1);
    expect([second.paused, second.currentTime, video.paused]).toEqual([false, 8, true]);
    advance(1);
    expect(playback.snapshot().playing).toBe(false);
  });

  it("keeps playing when the swapped-out video's play is cut short by its pause", async () => {
    const second = fakeVideo();
    const { video, playback, advance } = rig(second);
    let abort: (error: Error) => void = () => {};
    const play = video.play.bind(video);
    video.play = () => (play(), new Promise<void>((_, fail) => (abort = fail)));
    playback.setStretches(threeStretches);
    playback.seek(1000);
    playback.setPreview(true);
    playback.play();
    advance(1); // the swap pauses the first video before its play() has settled
    abort(new DOMException("The operation was aborted.", "AbortError"));
    await Promise.resolve();
    expect(playback.snapshot()).toMatchObject({ shown: 1, playing: true });
    expect(second.paused).toBe(false);
  });

  it("seeks the shown video when the waiting one is not ready at the cut", () => {
    const cases: [string, Partial<FakeVideo>][] = [
      ["still seeking", { seeking: true }],
      ["no frame decoded yet", { readyState: 1 }],
    ];
    for (const [name, notReady] of cases) {
      const second = Object.assign(fakeVideo(), notReady);
      const { video, playback, advance } = rig(second);
      playback.setStretches(threeStretches);
      playback.setPreview(true);
      playback.play();
      advance(1);
      expect(playback.snapshot().shown, name).toBe(0);
      expect(video.seeks, name).toEqual([1, 5]);
      expect(second.paused, name).toBe(true);
    }
  });

  it("hands the picture back to the first video when preview mode ends or the second goes", () => {
    for (const leave of ["preview off", "second removed"]) {
      const second = fakeVideo();
      const { video, playback, advance } = rig(second);
      playback.setStretches(threeStretches);
      playback.seek(1000);
      playback.setPreview(true);
      playback.play();
      advance(1);
      advance(0.25);
      expect(playback.snapshot().shown).toBe(1);
      if (leave === "preview off") playback.setPreview(false);
      else playback.attach(null, 1);
      expect(playback.snapshot().shown, leave).toBe(0);
      expect([video.currentTime, video.paused, second.paused], leave).toEqual([5.25, false, true]);
    }
  });

  it("sends the waiting video to the next jump after the playhead is moved by hand", () => {
    const second = fakeVideo();
    const { playback } = rig(second);
    playback.setStretches(threeStretches);
    playback.setPreview(true);
    playback.seek(5500);
    playback.seek(3000); // inside a cut: the next jump lands on 5.0, where it already waits
    expect(second.seeks).toEqual([1, 8, 5]);
    playback.setPreview(false);
    playback.seek(1000);
    expect(second.seeks).toEqual([1, 8, 5]);
  });

  it("notices a video that stopped by itself at its end", () => {
    const { video, playback, advance } = rig();
    playback.play();
    video.paused = true;
    advance(0.1);
    expect(playback.snapshot().playing).toBe(false);
  });
});

describe("the editor's keys", () => {
  it("map to their actions, without modifiers", () => {
    const cases: [string, string | null][] = [
      [" ", "toggle"],
      ["j", "back"],
      ["K", "stop"],
      ["l", "forward"],
      ["ArrowLeft", "framePrevious"],
      ["ArrowRight", "frameNext"],
      ["I", "trimStart"],
      ["o", "trimEnd"],
      ["Delete", "strike"],
      ["?", "help"],
      ["Escape", "closeHelp"],
      ["x", null],
    ];
    for (const [key, action] of cases) expect(keyAction({ key }), key).toBe(action);
    expect(keyAction({ key: "l", ctrlKey: true })).toBeNull();
  });

  it("leave text fields and sliders their own keys", () => {
    const input = document.createElement("input");
    const slider = document.createElement("div");
    slider.setAttribute("role", "slider");
    const button = document.createElement("button");
    expect(keyBelongsToTarget(input, " ")).toBe(true);
    expect(keyBelongsToTarget(slider, "ArrowLeft")).toBe(true);
    expect(keyBelongsToTarget(slider, " ")).toBe(false);
    expect(keyBelongsToTarget(button, " ")).toBe(false);
  });

  it("strike selected words without restoring struck ones", () => {
    const state = { ...initialEditorState, deletedWords: new Set([2]) };
    expect([...strikeWords([1, 2])(state).deletedWords].sort()).toEqual([1, 2]);
    expect(strikeWords([])(state)).toBe(state);
  });
});
