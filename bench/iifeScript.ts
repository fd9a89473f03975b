// A module bundled into one minified script that defines a global, for a benchmark to run in
// a page (addScriptTag) or in the host (executed through WebDriver).
import { build } from 'vite';
import { fileURLToPath } from 'node:url';

export async function iifeScript(entry: URL, name: string, options: { target?: string; fileName?: string } = {}): Promise<string> {
  const out = await build({
    configFile: false,
    logLevel: 'warn',
    build: {
      write: false,
      minify: true,
      ...(options.target ? { target: options.target } : {}),
      lib: { entry: fileURLToPath(entry), formats: ['iife'], name, ...(options.fileName ? { fileName: options.fileName } : {}) },
    },
  });
  const [bundle] = Array.isArray(out) ? out : [out];
  return (bundle as { output: { code?: string }[] }).output[0].code!;
}
