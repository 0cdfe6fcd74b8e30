import { beforeAll, describe, expect, it, vi } from "vitest";
import { initCore } from "../core";
import { documentOf, readEditDocument, writeEditDocument, type EditDocument } from "./document";
import { recorded } from "./history";
import {
  type AutosaveTimers,
  AUTOSAVE_MAX_DELAY_MS,
  chooseProject,
  createAutosave,
  findAutosave,
  locateSource,
  openDocument,
  type PersistenceHost,
  type ProjectDocuments,
  saveAsCopy,
  useChangedSource,
} from "./persistence";
import { initialEditorState, setField, type SourceIdentity } from "./state";
import { makeStore, sampleMedia } from "./testStore";

beforeAll(async () => {
  await initCore();
});

const identity: SourceIdentity = { size: 5000, modifiedMs: 1000, headHash: "aa" };
const loaded = {
  ...initialEditorState,
  media: sampleMedia,
  trimEndSec: 20,
  sourceIdentity: identity,
};

function docWith(command: string): EditDocument {
  return documentOf({ ...loaded, command })!;
}

function fakeHost(files: Record<string, SourceIdentity>, autosaved: string | null = null) {
  return {
    openDialog: vi.fn(async (_options: object) => null as string | string[] | null),
    importMedia: vi.fn(async () =>
      JSON.stringify({
        format: { duration: "42" },
        streams: [{ codec_type: "video", codec_name: "vp9", width: 640, height: 360 }],
      }),
    ),
    sourceIdentity: vi.fn(async (path: string) => {
      if (!files[path]) throw "could not read " + path;
      return files[path];
    }),
    readAutosave: vi.fn(async () => autosaved),
    writeAutosave: vi.fn(async (_content: string | null) => null),
  } satisfies PersistenceHost;
}

class Stale extends Error {}

function fakeDocuments(stored: { document: unknown; version: number }) {
  return {
    stored,
    loadProjectDocument: vi.fn(async () => ({ ...stored })),
    saveProjectDocument: vi.fn(async (_id: string, document: object, from: number) => {
      if (from !== stored.version) throw new Stale("changed elsewhere");
      stored.document = document;
      stored.version += 1;
      return stored.version;
    }),
    createProject: vi.fn(async (name: string) => ({ id: "copy-id", name })),
    isStale: (failure: unknown) => failure instanceof Stale,
  } satisfies ProjectDocuments & { stored: unknown };
}

/** Timers the test moves by hand. */
function manualTimers() {
  let now = 0;
  let pending: { at: number; run: () => void } | null = null;
  const timers: AutosaveTimers = {
    now: () => now,
    setTimeout: (run, ms) => (pending = { at: now + ms, run }),
    clearTimeout: () => (pending = null),
  };
  return {
    timers,
    async advance(ms: number) {
      now += ms;
      if (pending && pending.at <= now) {
        const { run } = pending;
        pending = null;
        run();
      }
      await new Promise((done) => setTimeout(done, 0));
    },
  };
}

describe("autosave", () => {
  it("writes the local autosave after a pause, and never more than a second after a change", async () => {
    const host = fakeHost({});
    const store = makeStore(loaded);
    const clock = manualTimers();
    const saver = createAutosave(
      host,
      fakeDocuments({ document: null, version: 0 }),
      store.getState,
      store.apply,
      clock.timers,
    );

    // Typing without a pause: every 100 ms for two seconds.
    let elapsed = 0;
    for (let i = 0; i < 20; i++) {
      store.apply(recorded(setField("command", "x".repeat(i + 1)), "command"));
      saver.changed();
      await clock.advance(100);
      elapsed += 100;
      if (elapsed === AUTOSAVE_MAX_DELAY_MS) expect(host.writeAutosave).toHaveBeenCalledTimes(1);
    }
    expect(host.writeAutosave.mock.calls.length).toBeGreaterThanOrEqual(2);
    await clock.advance(1000);
    const last = host.writeAutosave.mock.calls.at(-1)![0] as string;
    expect(JSON.parse(last).command).toBe("x".repeat(20));

    // Nothing new: nothing written.
    const count = host.writeAutosave.mock.calls.length;
    saver.changed();
    await clock.advance(1000);
    expect(host.writeAutosave).toHaveBeenCalledTimes(count);
  });

  it("writes nothing while no video is loaded", async () => {
    const host = fakeHost({});
    const store = makeStore();
    const saver = createAutosave(
      host,
      fakeDocuments({ document: null, version: 0 }),
      store.getState,
      store.apply,
    );
    saver.changed();
    await saver.flush();
    expect(host.writeAutosave).not.toHaveBeenCalled();
  });

  it("saves into the chosen project over its version and stops at a refused stale save", async () => {
    const documents = fakeDocuments({ document: null, version: 0 });
    const store = makeStore({ ...loaded, projectId: "p1", projectDocumentVersion: 0 });
    const host = fakeHost({});
    const saver = createAutosave(host, documents, store.getState, store.apply);

    store.apply(setField("command", "one"));
    saver.changed();
    await saver.flush();
    expect(store.getState().projectDocumentVersion).toBe(1);
    expect(documents.stored.document).toMatchObject({ command: "one" });
    expect(host.writeAutosave).not.toHaveBeenCalled();

    // Another window saves meanwhile.
    documents.stored.version = 5;
    store.apply(setField("command", "two"));
    saver.changed();
    await saver.flush();
    expect(store.getState().saveConflict).toBe(true);
    expect(documents.stored.document).toMatchObject({ command: "one" });

    // Until the user chooses, nothing more goes to the project.
    store.apply(setField("command", "three"));
    saver.changed();
    await saver.flush();
    expect(documents.saveProjectDocument).toHaveBeenCalledTimes(2);

    await saveAsCopy(documents, (name) => `${name} (copy)`, store.getState, store.apply);
    expect(documents.createProject).toHaveBeenCalledWith(
      " (copy)",
      expect.objectContaining({ command: "three" }),
    );
    expect(store.getState()).toMatchObject({
      projectId: "copy-id",
      projectDocumentVersion: 1,
      saveConflict: false,
    });
  });
});

describe("reopening", () => {
  const path = sampleMedia.path;

  it("restores the document when the video is where it was and unchanged", async () => {
    const store = makeStore();
    await openDocument(docWith("kept"), fakeHost({ [path]: identity }), store.apply);
    expect(store.getState()).toMatchObject({
      media: sampleMedia,
      command: "kept",
      sourceProblem: null,
    });
  });

  it.each([
    ["gone", {}, "missing"],
    ["changed in its first mebibyte", { [path]: { ...identity, headHash: "bb" } }, "changed"],
    [
      "changed later on (same head, new time)",
      { [path]: { ...identity, modifiedMs: 2000 } },
      "changed",
    ],
    ["of another size", { [path]: { ...identity, size: 4999 } }, "changed"],
  ])(
    "asks to locate a video that is %s, and never uses it silently",
    async (_name, files, kind) => {
      const store = makeStore();
      await openDocument(docWith("kept"), fakeHost(files), store.apply);
      expect(store.getState().media).toBeNull();
      expect(store.getState().sourceProblem).toMatchObject({ kind, path });
    },
  );

  it("takes a located file with the same content and points the edit at it", async () => {
    const moved = "/media/moved/talk.mp4";
    const host = fakeHost({
      "/other.mp4": { ...identity, headHash: "cc" },
      [moved]: { ...identity, modifiedMs: 7 },
    });
    const store = makeStore();
    const doc = docWith("kept");
    doc.aiPlan = {
      id: "p",
      projectId: "desktop",
      versionId: "v",
      parentVersionId: null,
      renderPreset: "youtube_16_9",
      createdAt: "",
      steps: [{ type: "keep", range: { mediaAssetId: path, startMs: 0, endMs: 1 } }],
    };
    await openDocument(doc, host, store.apply);

    host.openDialog.mockResolvedValueOnce("/other.mp4");
    await locateSource(host, store.getState, store.apply);
    expect(store.getState().sourceProblem).toMatchObject({ kind: "changed", path: "/other.mp4" });
    expect(store.getState().media).toBeNull();

    host.openDialog.mockResolvedValueOnce(moved);
    await locateSource(host, store.getState, store.apply);
    const s = store.getState();
    expect(s.sourceProblem).toBeNull();
    expect(s.media?.path).toBe(moved);
    expect(s.aiPlan?.steps[0]).toMatchObject({ range: { mediaAssetId: moved } });
    expect(s.sourceIdentity?.modifiedMs).toBe(7);
  });

  it("uses a changed file only when asked, with its facts read afresh", async () => {
    const host = fakeHost({ [path]: { ...identity, headHash: "bb" } });
    const store = makeStore();
    await openDocument(docWith("kept"), host, store.apply);
    await useChangedSource(host, store.getState, store.apply);
    expect(store.getState()).toMatchObject({
      sourceProblem: null,
      command: "kept",
      media: { path, durationSec: 42, videoCodec: "vp9" },
      sourceIdentity: { headHash: "bb" },
    });
  });

  it("offers the autosaved edit back; anything else in the file is ignored", async () => {
    for (const [text, offered] of [
      [JSON.stringify(writeEditDocument(docWith("kept"))), true],
      ["{ torn", false],
      [JSON.stringify({ schemaVersion: 1 }), false],
      [null, false],
    ] as const) {
      const store = makeStore();
      await findAutosave(fakeHost({}, text), store.getState, store.apply);
      expect(store.getState().restoreOffer !== null).toBe(offered);
    }
  });

  it("choosing a project opens its edit, and saving into it waits until the edit is on screen", async () => {
    const stored = writeEditDocument(docWith("from the project"));
    const documents = fakeDocuments({ document: stored, version: 3 });
    const store = makeStore({ ...loaded, command: "on screen" });
    const host = fakeHost({});
    await chooseProject("p1", host, documents, store.getState, store.apply, () => undefined);
    // The video is missing: the screen still holds the other edit, and no version is set.
    expect(store.getState()).toMatchObject({
      projectId: "p1",
      projectDocumentVersion: null,
      command: "on screen",
    });
    expect(store.getState().sourceProblem?.kind).toBe("missing");

    const found = fakeHost({ [sampleMedia.path]: identity });
    await chooseProject("p1", found, documents, store.getState, store.apply, () => undefined);
    expect(store.getState()).toMatchObject({
      projectDocumentVersion: 3,
      command: "from the project",
    });

    // A project without a document takes the edit on screen.
    const empty = fakeDocuments({ document: null, version: 0 });
    await chooseProject("p2", found, empty, store.getState, store.apply, () => undefined);
    expect(store.getState()).toMatchObject({
      projectId: "p2",
      projectDocumentVersion: 0,
      command: "from the project",
    });

    // A document that cannot be read is left alone: no version, so nothing is saved over it.
    const broken = fakeDocuments({ document: { schemaVersion: "x" }, version: 4 });
    await chooseProject("p3", found, broken, store.getState, store.apply, () => undefined);
    expect(store.getState()).toMatchObject({ projectDocumentVersion: null });
    expect(store.getState().saveError).toMatch(/not an edit document/);
    expect("document" in readEditDocument(stored)).toBe(true);
  });
});
