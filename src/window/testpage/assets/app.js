// A small page for checking the native bridge by hand and from tests: one button per command and
// dialog, every event logged, and a visit counter kept in localStorage.
const bridge = window.__CROVIN__;
const log = document.getElementById("log");
const events = document.getElementById("events");
const status = document.getElementById("status");

const COMMANDS = [
  "import_media",
  "analyze_media",
  "extract_audio",
  "read_and_delete_temp_audio",
  "run_plan",
  "export_file",
  "cancel_render",
  "render_progress",
  "dialog:open",
  "dialog:save",
  "dialog:message",
];

function line(list, text) {
  const item = document.createElement("li");
  item.textContent = text;
  list.prepend(item);
}

const visits = Number(localStorage.getItem("crovin-test-visits") || "0") + 1;
localStorage.setItem("crovin-test-visits", String(visits));

if (!bridge) {
  status.textContent = "no native bridge";
} else {
  status.textContent = `bridge ready (visit ${visits})`;
  const container = document.getElementById("commands");
  for (const name of COMMANDS) {
    const button = document.createElement("button");
    button.textContent = name;
    button.addEventListener("click", async () => {
      let args;
      try {
        args = JSON.parse(document.getElementById("args").value || "{}");
      } catch (error) {
        line(log, `${name}: bad JSON: ${error.message}`);
        return;
      }
      try {
        line(log, `${name} -> ${JSON.stringify(await bridge.invoke(name, args))}`);
      } catch (error) {
        line(log, `${name} !! ${error}`);
      }
    });
    container.append(button);
  }
  const progress = document.getElementById("progress");
  bridge.listen("render-progress", (e) => {
    progress.value = e.payload;
    line(events, `progress ${e.payload}`);
  });
  bridge.listen("render-done", () => line(events, "done"));
  bridge.listen("render-error", (e) => line(events, `error: ${e.payload}`));
}
