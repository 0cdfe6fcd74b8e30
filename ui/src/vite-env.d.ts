/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_CROVIN_BACKEND_URL?: string;
  readonly VITE_CROVIN_BACKEND_PUBLIC_KEY?: string;
  readonly VITE_CROVIN_API_BASE_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
