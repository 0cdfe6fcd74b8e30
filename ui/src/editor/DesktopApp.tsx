// The main screen: the header and one of three views (sign-in, import, editor). It owns the
// editing state for the life of the page; the actions change it through `apply`.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { mergeTranscriptCuts, styleTemplates } from "../core";
import { useI18n } from "../i18n";
import { SignInView, useSignInForm } from "../signin";
import { appShellStyle, bodyColumnStyle, bodyScrollStyle } from "../theme";
import { generate, importPath, importVideo, loadProjects, transcribe } from "./actions";
import { CommandCard } from "./CommandCard";
import { EditorStage, TranscriptWithPlayhead } from "./EditorStage";
import { exportVideo } from "./exportVideo";
import { FileCard } from "./FileCard";
import { Header } from "./Header";
import { canRedo, canUndo, type EditHistory, recorded, redo, undo } from "./history";
import { RecentFiles, RestoreCard, SaveStatus, SourceProblemCard, UndoBar } from "./KeepingCards";
import {
  chooseProject,
  discardAutosave,
  dismissSourceProblem,
  locateSource,
  openDocument,
  reloadProject,
  saveAsCopy,
  useChangedSource,
} from "./persistence";
import { readRecentFiles } from "./recentFiles";
import { ImportView } from "./ImportView";
import { OutputCard, type OutputControls } from "./OutputCard";
import { ProjectCard } from "./ProjectCard";
import { RenderArea } from "./RenderArea";
import {
  applyTranscriptCuts,
  canGenerate,
  type Change,
  chooseTemplate,
  clearAiPlan,
  type EditorState,
  initialEditorState,
  renderDone,
  renderFailed,
  renderProgress,
  sessionChanged,
  setField,
  setTrimEnd,
  setTrimStart,
  toggleWord,
} from "./state";
import { type TemplateChoice, TemplatesCard } from "./TemplatesCard";
import { useKeeping } from "./useKeeping";
import { usePlaybackInstance } from "./usePlayback";
import { defaultWiring, type EditorWiring } from "./wiring";

function ignore() {
  // Window moves and cancels report nothing to the user.
}

export function DesktopApp({ wiring = defaultWiring }: { wiring?: EditorWiring }) {
  const i18n = useI18n();
  const signInForm = useSignInForm();
  const [state, setState] = useState<EditorState>(initialEditorState);
  // The newest state, readable synchronously by actions between renders.
  const stateRef = useRef(state);
  const apply = useCallback((change: Change) => {
    stateRef.current = change(stateRef.current);
    setState(stateRef.current);
  }, []);
  const getState = useCallback(() => stateRef.current, []);
  const playback = usePlaybackInstance();
  // An editing action, recorded for undo; actions of one group (keystrokes in one box, steps of
  // one slider drag) are undone together.
  const edit = useCallback(
    (change: Change, group: string | null = null) => apply(recorded(change, group)),
    [apply],
  );
  // Each project's undo history for this session, so reopening a project can still undo.
  const histories = useRef(new Map<string, EditHistory>());
  useKeeping(state, wiring, getState, apply);

  useEffect(
    () => wiring.subscribeSession((session) => apply(sessionChanged(session))),
    [wiring, apply],
  );

  useEffect(() => {
    const stops = [
      wiring.renderEvents.onProgress((percent) => apply(renderProgress(percent))),
      wiring.renderEvents.onDone(() => apply(renderDone)),
      wiring.renderEvents.onError((message) => apply(renderFailed(String(message)))),
    ];
    return () => stops.forEach((stop) => stop());
  }, [wiring, apply]);

  const userId = state.session ? state.session.user.id : null;
  // The form outlives the sign-in view, so what was typed must go when the user changes: a
  // password left behind would sign the last user back in with one press after a sign-out.
  // A layout effect, so the emptied form is what paints.
  const resetSignInForm = signInForm.reset;
  useLayoutEffect(() => resetSignInForm(), [userId, resetSignInForm]);
  useEffect(() => {
    void loadProjects(wiring.services, userId, getState, apply);
  }, [wiring, userId, getState, apply]);

  const templates = useMemo<TemplateChoice[]>(
    () => styleTemplates().map(({ id, renderPreset }) => ({ id, renderPreset })),
    [],
  );

  const actions = useMemo(
    () => ({
      importVideo: () => void importVideo(wiring.host, getState, apply),
      transcribe: () => void transcribe(wiring.host, wiring.services, getState, apply),
      exportVideo: () => void exportVideo(wiring.host, getState, apply),
      cancel: () => void wiring.host.cancelRender().catch(ignore),
      applyCuts: () => edit(applyTranscriptCuts(mergeTranscriptCuts)),
      openRecent: (path: string) => void importPath(path, wiring.host, getState, apply),
      chooseProject: (projectId: string | null) => {
        const { projectId: leaving, history } = getState();
        if (leaving !== null) histories.current.set(leaving, history);
        void chooseProject(projectId, wiring.host, wiring.documents, getState, apply, (id) =>
          histories.current.get(id),
        );
      },
      restore: () => {
        const offer = getState().restoreOffer;
        if (offer) void openDocument(offer, wiring.host, apply);
      },
      discardRestore: () => void discardAutosave(wiring.host, apply),
      locate: () => void locateSource(wiring.host, getState, apply),
      useChanged: () => void useChangedSource(wiring.host, getState, apply),
      dismissProblem: () => apply(dismissSourceProblem),
      reloadProject: () => void reloadProject(wiring.host, wiring.documents, getState, apply),
      saveAsCopy: () =>
        void saveAsCopy(
          wiring.documents,
          (name) => `${name} ${i18n.t("copySuffix")}`,
          getState,
          apply,
        ),
      undo: () => apply(undo),
      redo: () => apply(redo),
    }),
    [wiring, getState, apply, edit, i18n],
  );

  const { session, media } = state;
  const projectCard = state.projects.length > 0 && (
    <ProjectCard
      projects={state.projects}
      projectId={state.projectId}
      onChoose={actions.chooseProject}
    />
  );
  const keepingCards = (
    <>
      {state.sourceProblem && (
        <SourceProblemCard
          problem={state.sourceProblem}
          onLocate={actions.locate}
          onUseAnyway={actions.useChanged}
          onDismiss={actions.dismissProblem}
        />
      )}
      <SaveStatus
        conflict={state.saveConflict}
        error={state.saveError}
        onReload={actions.reloadProject}
        onSaveAsCopy={actions.saveAsCopy}
      />
    </>
  );
  let body = null;
  if (session === null) {
    body = <SignInView form={signInForm} />;
  } else if (session !== undefined && media === null) {
    body = (
      <div style={bodyColumnStyle}>
        {keepingCards}
        {state.restoreOffer?.source && !state.sourceProblem && (
          <RestoreCard
            path={state.restoreOffer.source.path}
            onRestore={actions.restore}
            onDiscard={actions.discardRestore}
          />
        )}
        {projectCard}
        <ImportView errorText={state.errorText} onImport={actions.importVideo} />
        <RecentFiles paths={readRecentFiles(wiring.storage)} onOpen={actions.openRecent} />
      </div>
    );
  } else if (session !== undefined && media !== null) {
    // Slider drags and typing come as many changes: each control's run is one undo step.
    const onSet = <K extends keyof OutputControls>(key: K, value: OutputControls[K]) =>
      edit(setField(key, value as EditorState[K]), key);
    body = (
      <div data-testid="editor-view" style={bodyColumnStyle}>
        <UndoBar
          canUndo={canUndo(state)}
          canRedo={canRedo(state)}
          onUndo={actions.undo}
          onRedo={actions.redo}
        />
        {keepingCards}
        <FileCard
          media={media}
          importError={state.renderStatus === "error" ? null : state.errorText}
          onChange={actions.importVideo}
        />
        <EditorStage
          state={{ ...state, media }}
          apply={(change, group) => edit(change, group ?? null)}
          playback={playback}
          host={wiring.media}
        />
        <TranscriptWithPlayhead
          playback={playback}
          words={state.transcriptWords}
          deleted={state.deletedWords}
          busy={state.transcriptBusy}
          progress={state.transcriptProgress}
          error={state.transcriptError}
          hasAudio={media.hasAudio}
          cutCount={state.transcriptCuts.length}
          onTranscribe={actions.transcribe}
          onToggleWord={(index) => edit(toggleWord(index))}
          onApply={actions.applyCuts}
        />
        {projectCard}
        <TemplatesCard
          templates={templates}
          selectedId={state.selectedTemplateId}
          onChoose={(template) =>
            edit(
              chooseTemplate(template.id, template.renderPreset, i18n.templatePrompt(template.id)),
            )
          }
        />
        <CommandCard
          command={state.command}
          generating={state.generating}
          canGenerate={canGenerate(state)}
          planError={state.planError}
          aiPlan={state.aiPlan}
          onCommandChange={(command) => edit(setField("command", command), "command")}
          onGenerate={() => void generate(wiring.services, i18n.locale, getState, apply)}
        />
        <OutputCard
          controls={state}
          durationSec={media.durationSec}
          hasAiPlan={state.aiPlan !== null}
          onSet={onSet}
          onTrimStart={(seconds) => edit(setTrimStart(seconds), "trimStart")}
          onTrimEnd={(seconds) => edit(setTrimEnd(seconds), "trimEnd")}
          onClearAiPlan={() => edit(clearAiPlan)}
        />
        <RenderArea
          status={state.renderStatus}
          progress={state.progress}
          lastOutputPath={state.lastOutputPath}
          errorText={state.errorText}
          onExport={actions.exportVideo}
          onCancel={actions.cancel}
        />
      </div>
    );
  }

  return (
    <div dir={i18n.dir} data-testid="app" style={appShellStyle}>
      <Header
        filePath={media ? media.path : null}
        email={session ? (session.user.email ?? "") : undefined}
        onSignOut={() => void wiring.signOut()}
        onDragStart={() => void wiring.host.startWindowDrag().catch(ignore)}
        onToggleMaximize={() => void wiring.host.toggleMaximize().catch(ignore)}
      />
      <main data-testid="body" style={bodyScrollStyle}>
        {body}
      </main>
    </div>
  );
}
