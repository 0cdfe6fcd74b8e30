export {
  initServices,
  backendClient,
  serviceSettings,
  sessionStorageKey,
  type BackendClient,
  type ServicesOptions,
} from "./backend";
export {
  signInUser,
  signUpUser,
  signOutUser,
  currentSession,
  subscribeSession,
  type AuthOutcome,
  type Session,
} from "./session";
export {
  loadProjectDocument,
  saveProjectDocument,
  createProject,
  StaleDocumentError,
  type StoredDocument,
} from "./projectDocuments";
export { requestPlan, transcribeAudio, listProjects, base64ToBytes } from "./requests";
export type { TranscriptionProgress } from "./requests";
export type { PlanResponse, TranscriptionResponse, TranscriptWord, ProjectSummary } from "./types";
