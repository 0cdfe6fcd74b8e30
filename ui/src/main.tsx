// Page entry: read the service settings, create the account client, load the
// edit core, then draw. A start that cannot go on says why on the page itself.
import "./theme/fonts.css";
import "./theme/tokens.css";
import { createRoot } from "react-dom/client";
import { hostGlobal } from "./bridge";
import { initCore } from "./core";
import { DesktopApp } from "./editor/DesktopApp";
import { I18nProvider } from "./i18n/I18nProvider";
import { initServices } from "./services/backend";
import { readSettings } from "./settings";

function showStartFailure(root: HTMLElement, reason: string) {
  const message = document.createElement("p");
  message.setAttribute("role", "alert");
  message.id = "start-failure";
  message.textContent = `Crovin cannot start: ${reason}`;
  message.style.cssText =
    "margin:0;padding:28px;font:14.5px var(--qz-font-sans);color:var(--qz-danger);";
  root.replaceChildren(message);
}

async function start() {
  const root = document.getElementById("root");
  if (!root) throw new Error("Root element not found");

  const settings = readSettings(hostGlobal());
  if (!settings.ok) {
    showStartFailure(root, settings.error);
    return;
  }
  initServices(settings.settings);

  try {
    await initCore();
  } catch (failure) {
    showStartFailure(root, String(failure));
    return;
  }

  createRoot(root).render(
    <I18nProvider>
      <DesktopApp />
    </I18nProvider>,
  );
}

void start();
