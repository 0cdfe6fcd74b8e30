export {
  invoke,
  listen,
  openDialog,
  saveDialog,
  messageDialog,
  setBridge,
  currentBridge,
  hostGlobal,
  failureText,
  NO_BRIDGE_MESSAGE,
} from "./bridge";
export { createFakeBridge, type FakeBridge, type FakeHandlers } from "./fake";
export type * from "./types";
