// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { keyAction, keyBelongsToTarget, strikeWords } from "./editorKeys";
import { Playback, type VideoLike } from "./playback";
import { initialEditorState } from "./state";

/** A video that advances only when the test says so, and a timer the test fires. */
function rig() {
  const video: VideoLike & { plays: number } = {
    currentTime: 0,
    duration: 10,
    paused: true,
    playbackRate: 1,
    plays: 0,
    play() {
      this.paused = false;
      this.plays++;
    },
    pause() {
      this.paused = true;
    },
  };
  let pending: (() => void) | null = null;
  let clock = 0;
  const playback = new Playback(
    (callback) => ((pending = callback), 1),
    () => clock,
  );
  playback.attach(video);
  /** Lets `seconds` of media pass, then runs the playhead's tick. */
  const advance = (seconds: number) => {
    clock += seconds * 1000;
    if (!video.paused) video.currentTime += seconds * video.playbackRate;
    const run = pending;
    pending = null;
    run?.();
  };
  return { video, playback, advance };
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

  it("in preview mode plays the edit's stretches in order, jumping the cuts", () => {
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
