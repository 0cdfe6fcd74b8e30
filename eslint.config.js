import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

// The page's layers: core (the WebAssembly façade), services and bridge know nothing of the views
// (editor, signin, theme, the i18n components, main) nor of React, and only the bridge touches the
// host's global object.
const views =
  "(^|/)(editor|signin|theme)(/|$)|(^|/)i18n(/(index|I18nProvider|LanguageSwitch))?$|(^|/)main$";
const hostGlobal = {
  selector: "MemberExpression[property.name='__CROVIN__']",
  message: "Only ui/src/bridge touches the host object; go through its functions.",
};

export default tseslint.config(
  { ignores: ["**/node_modules/**", "build*/**", "ui/dist/**", "ui/src/core/generated/**"] },
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    rules: {
      // A leading underscore names what is left out on purpose (a rest pattern's dropped key).
      "@typescript-eslint/no-unused-vars": [
        "error",
        { varsIgnorePattern: "^_", argsIgnorePattern: "^_" },
      ],
    },
  },
  {
    files: ["ui/src/**/*.tsx"],
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    files: ["ui/src/core/**/*.ts", "ui/src/services/**/*.ts", "ui/src/bridge/**/*.ts"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [{ regex: views, message: "Views sit above this layer; never import them." }],
          paths: [
            { name: "react", message: "This layer knows nothing of React." },
            { name: "react-dom", message: "This layer knows nothing of React." },
          ],
        },
      ],
    },
  },
  {
    files: ["ui/src/**/*.{ts,tsx}"],
    ignores: ["ui/src/bridge/**"],
    rules: { "no-restricted-syntax": ["error", hostGlobal] },
  },
);
