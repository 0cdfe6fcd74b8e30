// The one playhead of the editor: it drives the video element and tells the timeline, the
// transcript and the player's controls where it is. In preview mode it plays the edit's
// stretches in the export's order, jumping over what is cut.
import { nextPreviewStep, type PlayStretch } from "./timelineModel";

/** The part of an HTMLVideoElement the playhead uses (tests pass a plain object). */
export interface VideoLike {
  currentTime: number;
  duration: number;
  paused: boolean;
  playbackRate: number;
  play(): Promise<void> | void;
  pause(): void;
}

export interface PlaybackSnapshot {
  timeMs: number;
  playing: boolean;
  /** Signed speed: 1 normal, 2 or 4 fast forward (L), -1, -2, -4 backwards (J). */
  rate: number;
  preview: boolean;
}

type Frame = (callback: () => void) => number;

const MAX_RATE = 4;

export class Playback {
  private video: VideoLike | null = null;
  private listeners = new Set<(snapshot: PlaybackSnapshot) => void>();
  private state: PlaybackSnapshot = { timeMs: 0, playing: false, rate: 1, preview: false };
  private plays: PlayStretch[] = [];
  private previewIndex = -1;
  private ticking = false;
  private lastTick = 0;

  constructor(
    // A plain timer rather than animation frames: those stop when nothing repaints (a window
    // that is covered, a virtual display), and the edit must still skip its cuts on time.
    private readonly frame: Frame = (callback) => window.setTimeout(callback, 12),
    private readonly now: () => number = () => performance.now(),
  ) {}

  snapshot(): PlaybackSnapshot {
    return this.state;
  }

  subscribe(listener: (snapshot: PlaybackSnapshot) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  attach(video: VideoLike | null) {
    this.video = video;
    if (video) this.update({ timeMs: video.currentTime * 1000, playing: false, rate: 1 });
  }

  /** The stretches preview mode plays, in output order (from the timeline). */
  setStretches(plays: PlayStretch[]) {
    this.plays = plays;
    this.previewIndex = -1;
  }

  setPreview(on: boolean) {
    this.previewIndex = -1;
    this.update({ preview: on });
    if (on && this.state.playing) this.followEdit();
  }

  play(rate = 1) {
    const video = this.video;
    if (!video) return;
    if (this.state.preview && rate > 0) {
      // Played out to its end: the edit starts again from its first stretch.
      const step = nextPreviewStep(this.plays, this.previewIndex, video.currentTime * 1000);
      if (step.index < 0 && this.plays.length > 0) video.currentTime = this.plays[0].startMs / 1000;
      this.previewIndex = -1;
      this.followEdit();
    }
    if (rate > 0) {
      video.playbackRate = rate;
      const started = video.play();
      // A refused play (no data yet, a policy) leaves the video paused; the next tick sees it.
      if (started && typeof started.catch === "function") started.catch(() => this.pause());
    } else {
      video.pause();
    }
    this.update({ playing: true, rate });
    this.startTicking();
  }

  pause() {
    this.video?.pause();
    this.update({
      playing: false,
      rate: 1,
      timeMs: this.video ? this.video.currentTime * 1000 : this.state.timeMs,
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
    const video = this.video;
    const duration = video && Number.isFinite(video.duration) ? video.duration * 1000 : Infinity;
    const target = Math.max(0, Math.min(ms, duration));
    if (video) video.currentTime = target / 1000;
    this.previewIndex = -1;
    this.update({ timeMs: target });
  }

  private startTicking() {
    if (this.ticking) return;
    this.ticking = true;
    this.lastTick = this.now();
    this.frame(() => this.tick());
  }

  private tick() {
    const video = this.video;
    if (!video || !this.state.playing) {
      this.ticking = false;
      return;
    }
    const now = this.now();
    const elapsed = (now - this.lastTick) / 1000;
    this.lastTick = now;
    if (this.state.rate < 0) {
      // Media elements do not play backwards reliably: step the picture back by hand.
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
    const ended = this.state.rate > 0 && video.paused;
    this.update({
      timeMs: video.currentTime * 1000,
      ...(ended ? { playing: false, rate: 1 } : {}),
    });
    if (ended) {
      this.ticking = false;
      return;
    }
    this.frame(() => this.tick());
  }

  /** Keeps the video inside the edit's stretches; false once the edit has played out. */
  private followEdit(): boolean {
    const video = this.video;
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
    if (step.seekMs !== null) video.currentTime = step.seekMs / 1000;
    return true;
  }

  private update(change: Partial<PlaybackSnapshot>) {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener(this.state);
  }
}
