// The one playhead of the editor: it drives the video element and tells the timeline, the
// transcript and the player's controls where it is. In preview mode it plays the edit's
// stretches in the export's order, jumping over what is cut.
//
// A jump made by seeking the playing video stalls the picture while the web view fetches and
// decodes from the new place. So preview mode keeps a second, hidden video waiting, already
// seeked to the start of the next stretch, and swaps the two at the cut. Where the second one is
// missing or not ready yet (no preview, a cut right after a seek), the shown video seeks instead.
import { nextPreviewStep, type PlayStretch } from "./timelineModel";

/** The part of an HTMLVideoElement the playhead uses (tests pass a plain object). */
export interface VideoLike {
  currentTime: number;
  duration: number;
  paused: boolean;
  seeking: boolean;
  readyState: number;
  playbackRate: number;
  play(): Promise<void> | void;
  pause(): void;
}

/** Which of the two video elements: 0 always exists, 1 only waits in preview mode. */
export type VideoSlot = 0 | 1;

export interface PlaybackSnapshot {
  timeMs: number;
  playing: boolean;
  /** Signed speed: 1 normal, 2 or 4 fast forward (L), -1, -2, -4 backwards (J). */
  rate: number;
  preview: boolean;
  /** The video on screen; the other one waits behind it. */
  shown: VideoSlot;
}

type Timer = (callback: () => void, delayMs: number) => number;

const MAX_RATE = 4;
const TICK_MS = 12;
// HTMLMediaElement.HAVE_CURRENT_DATA: the frame at the current time is decoded.
const HAVE_CURRENT_DATA = 2;

export class Playback {
  private videos: [VideoLike | null, VideoLike | null] = [null, null];
  private listeners = new Set<(snapshot: PlaybackSnapshot) => void>();
  private state: PlaybackSnapshot = {
    timeMs: 0,
    playing: false,
    rate: 1,
    preview: false,
    shown: 0,
  };
  private plays: PlayStretch[] = [];
  private previewIndex = -1;
  /** Where the hidden video was last sent (source ms), or null. */
  private standbyAtMs: number | null = null;
  private ticking = false;
  private lastTick = 0;

  constructor(
    // A plain timer rather than animation frames: those stop when nothing repaints (a window
    // that is covered, a virtual display), and the edit must still skip its cuts on time.
    private readonly timer: Timer = (callback, delayMs) => window.setTimeout(callback, delayMs),
    private readonly now: () => number = () => performance.now(),
  ) {}

  snapshot(): PlaybackSnapshot {
    return this.state;
  }

  subscribe(listener: (snapshot: PlaybackSnapshot) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Slot 0 is the player's video; slot 1 the hidden one preview mode jumps to. */
  attach(video: VideoLike | null, slot: VideoSlot = 0) {
    if (slot === 1) {
      if (!video && this.state.shown === 1) this.showFirst();
      this.videos[1] = video;
      this.standbyAtMs = null;
      this.prepareStandby();
      return;
    }
    this.videos[0] = video;
    if (this.state.shown !== 0) return;
    if (video) this.update({ timeMs: video.currentTime * 1000, playing: false, rate: 1 });
  }

  /** The stretches preview mode plays, in output order (from the timeline). */
  setStretches(plays: PlayStretch[]) {
    this.plays = plays;
    this.previewIndex = -1;
    this.prepareStandby();
  }

  setPreview(on: boolean) {
    this.previewIndex = -1;
    if (!on && this.state.shown === 1) this.showFirst();
    this.update({ preview: on });
    if (on && this.state.playing) this.followEdit();
    this.prepareStandby();
  }

  play(rate = 1) {
    if (!this.shownVideo) return;
    if (this.state.preview && rate > 0) {
      // Played out to its end: the edit starts again from its first stretch.
      const video = this.shownVideo;
      const step = nextPreviewStep(this.plays, this.previewIndex, video.currentTime * 1000);
      if (step.index < 0 && this.plays.length > 0) video.currentTime = this.plays[0].startMs / 1000;
      this.previewIndex = -1;
      this.followEdit();
    }
    // Read again: following the edit may have swapped the videos.
    const video = this.shownVideo!;
    if (rate > 0) this.start(video, rate);
    else video.pause();
    this.update({ playing: true, rate });
    this.startTicking();
  }

  pause() {
    const video = this.shownVideo;
    video?.pause();
    this.update({
      playing: false,
      rate: 1,
      timeMs: video ? video.currentTime * 1000 : this.state.timeMs,
    });
  }

  toggle() {
    if (this.state.playing) this.pause();
    else this.play();
  }

  /** L: play forward, faster with each press; J: the same backwards; K: stop. */
  shuttle(direction: 1 | -1) {
    const { playing, rate } = this.state;
    const sameWay = playing && Math.sign(rate) === direction;
    const speed = sameWay ? Math.min(Math.abs(rate) * 2, MAX_RATE) : 1;
    this.play(direction * speed);
  }

  seek(ms: number) {
    const video = this.shownVideo;
    const duration = video && Number.isFinite(video.duration) ? video.duration * 1000 : Infinity;
    const target = Math.max(0, Math.min(ms, duration));
    if (video) video.currentTime = target / 1000;
    this.previewIndex = -1;
    this.update({ timeMs: target });
    this.prepareStandby();
  }

  private get shownVideo(): VideoLike | null {
    return this.videos[this.state.shown];
  }

  private start(video: VideoLike, rate: number) {
    video.playbackRate = rate;
    const started = video.play();
    // A refused play (no data yet, a policy) leaves the video paused; the next tick sees it.
    // A play cut short because this video was swapped out and paused is no refusal.
    if (started && typeof started.catch === "function") {
      started.catch(() => {
        if (video === this.shownVideo && video.paused) this.pause();
      });
    }
  }

  private startTicking() {
    if (this.ticking) return;
    this.ticking = true;
    this.lastTick = this.now();
    this.timer(() => this.tick(), TICK_MS);
  }

  private tick() {
    if (!this.shownVideo || !this.state.playing) {
      this.ticking = false;
      return;
    }
    const now = this.now();
    const elapsed = (now - this.lastTick) / 1000;
    this.lastTick = now;
    if (this.state.rate < 0) {
      // Media elements do not play backwards reliably: step the picture back by hand.
      const video = this.shownVideo;
      const back = Math.max(0, video.currentTime + elapsed * this.state.rate);
      video.currentTime = back;
      if (back <= 0) {
        this.pause();
        this.ticking = false;
        return;
      }
    }
    if (this.state.preview && this.state.rate > 0 && !this.followEdit()) {
      this.ticking = false;
      return;
    }
    const video = this.shownVideo;
    const ended = this.state.rate > 0 && video.paused;
    this.update({
      timeMs: video.currentTime * 1000,
      ...(ended ? { playing: false, rate: 1 } : {}),
    });
    if (ended) {
      this.ticking = false;
      return;
    }
    this.timer(() => this.tick(), this.nextTickMs());
  }

  /** Sooner than the usual tick when a cut comes first, so the jump is not late by a tick. */
  private nextTickMs(): number {
    const stretch = this.plays[this.previewIndex];
    const video = this.shownVideo;
    if (!this.state.preview || this.state.rate <= 0 || !stretch || !video) return TICK_MS;
    const untilEnd = (stretch.endMs - video.currentTime * 1000) / this.state.rate;
    return Math.max(1, Math.min(TICK_MS, Math.floor(untilEnd)));
  }

  /** Keeps the video inside the edit's stretches; false once the edit has played out. */
  private followEdit(): boolean {
    const video = this.shownVideo;
    if (!video) return false;
    const at = video.currentTime * 1000;
    const step = nextPreviewStep(this.plays, this.previewIndex, at);
    if (step.index < 0) {
      video.pause();
      this.previewIndex = -1;
      this.update({ playing: false, rate: 1, timeMs: at });
      return false;
    }
    this.previewIndex = step.index;
    if (step.seekMs !== null && !this.swapTo(step.seekMs)) video.currentTime = step.seekMs / 1000;
    this.prepareStandby();
    return true;
  }

  /** Shows the hidden video if it waits, ready, at `ms`; false when the shown one must seek. */
  private swapTo(ms: number): boolean {
    const from = this.shownVideo;
    const slot: VideoSlot = this.state.shown === 0 ? 1 : 0;
    const to = this.videos[slot];
    if (!from || !to || this.standbyAtMs !== ms || to.seeking) return false;
    if (to.readyState < HAVE_CURRENT_DATA) return false;
    this.standbyAtMs = null;
    if (!from.paused) this.start(to, from.playbackRate);
    from.pause();
    this.update({ shown: slot, timeMs: ms });
    return true;
  }

  /** Sends the hidden video to where the edit jumps next, so it is ready when the cut comes. */
  private prepareStandby() {
    const shown = this.shownVideo;
    const standby = this.videos[this.state.shown === 0 ? 1 : 0];
    if (!this.state.preview || !shown || !standby) return;
    const step = nextPreviewStep(this.plays, this.previewIndex, shown.currentTime * 1000);
    let target: number | null = null;
    if (step.index >= 0) target = step.seekMs ?? this.plays[step.index + 1]?.startMs ?? null;
    if (target === null || target === this.standbyAtMs) return;
    if (!standby.paused) standby.pause();
    standby.currentTime = target / 1000;
    this.standbyAtMs = target;
  }

  /** Back to the player's own video (leaving preview mode), where the picture is now. */
  private showFirst() {
    const from = this.videos[1];
    const to = this.videos[0];
    if (from && to) {
      to.currentTime = from.currentTime;
      if (!from.paused) this.start(to, from.playbackRate);
      from.pause();
    }
    this.standbyAtMs = null;
    this.update({ shown: 0 });
  }

  private update(change: Partial<PlaybackSnapshot>) {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener(this.state);
  }
}
