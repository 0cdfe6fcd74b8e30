// Placeholder until the editor lands: the main screen component.
export function DesktopApp() {
  return <main />;
}
