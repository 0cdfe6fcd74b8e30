// The main screen: the header and one of three views (sign-in, import, editor). It owns the
// editing state for the life of the page; the actions change it through `apply`.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { mergeTranscriptCuts, styleTemplates } from "../core";
import { useI18n } from "../i18n";
import { SignInView, useSignInForm } from "../signin";
import { appShellStyle, bodyColumnStyle, bodyScrollStyle } from "../theme";
import { generate, importVideo, loadProjects, transcribe } from "./actions";
import { CommandCard } from "./CommandCard";
import { EditorStage, TranscriptWithPlayhead } from "./EditorStage";
import { exportVideo } from "./exportVideo";
import { FileCard } from "./FileCard";
import { Header } from "./Header";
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
      applyCuts: () => apply(applyTranscriptCuts(mergeTranscriptCuts)),
    }),
    [wiring, getState, apply],
  );

  const { session, media } = state;
  let body = null;
  if (session === null) {
    body = <SignInView form={signInForm} />;
  } else if (session !== undefined && media === null) {
    body = (
      <div style={bodyColumnStyle}>
        <ImportView errorText={state.errorText} onImport={actions.importVideo} />
      </div>
    );
  } else if (session !== undefined && media !== null) {
    const onSet = <K extends keyof OutputControls>(key: K, value: OutputControls[K]) =>
      apply(setField(key, value as EditorState[K]));
    body = (
      <div data-testid="editor-view" style={bodyColumnStyle}>
        <FileCard
          media={media}
          importError={state.renderStatus === "error" ? null : state.errorText}
          onChange={actions.importVideo}
        />
        <EditorStage
          state={{ ...state, media }}
          apply={apply}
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
          onToggleWord={(index) => apply(toggleWord(index))}
          onApply={actions.applyCuts}
        />
        {state.projects.length > 0 && (
          <ProjectCard
            projects={state.projects}
            projectId={state.projectId}
            onChoose={(projectId) => apply(setField("projectId", projectId))}
          />
        )}
        <TemplatesCard
          templates={templates}
          selectedId={state.selectedTemplateId}
          onChoose={(template) =>
            apply(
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
          onCommandChange={(command) => apply(setField("command", command))}
          onGenerate={() => void generate(wiring.services, i18n.locale, getState, apply)}
        />
        <OutputCard
          controls={state}
          durationSec={media.durationSec}
          hasAiPlan={state.aiPlan !== null}
          onSet={onSet}
          onTrimStart={(seconds) => apply(setTrimStart(seconds))}
          onTrimEnd={(seconds) => apply(setTrimEnd(seconds))}
          onClearAiPlan={() => apply(clearAiPlan)}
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
