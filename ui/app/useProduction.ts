// The root's production build: the package of the held project, translated on request,
// saved through the host's save dialog or downloaded in a browser, every failure told.
import { useCallback, type MutableRefObject } from 'react';
import type { AppState, Note } from '../model';
import { translatePackage } from '../services/aiService';
import { downloadText } from '../services/browserDownload';
import { HostBridge } from '../services/hostBridge';
import { prepareProjectData, productionFileText, type ProductionOptions, type ProductionPayload } from '../services/productionService';
import { cleanName } from '../services/vaultExport';
import { changeUi, type RootState } from './rootState';

export const AI_DISABLED_MESSAGE =
  "The Advanced AI Engine is currently disabled in your settings. Please enable it in 'System Settings' to use multi-lingual translation.";
export const WRITE_FAILED_MESSAGE = 'Failed to save the production build.';
/** The closing message follows the studio's close after this delay. */
export const PRODUCTION_MESSAGE_DELAY_MS = 500;
export const JSON_FILTER = { name: 'JSON', extensions: ['json'] };

export const translationFailedQuestion = (language: string) => `AI Translation into ${language} failed. Save the package untranslated?`;

export function savedMessage(template: string, path: string): string {
  return `Production Build Saved! \n\nYour ${template.toUpperCase()} package has been saved to: \n${path}`;
}

export function downloadedMessage(template: string, language: string): string {
  return (
    `Production Build Complete! \n\nYour ${template.toUpperCase()} package in ${language} has been generated and downloaded. ` +
    'This high-fidelity payload is now ready for LaTeX compilation.'
  );
}

/** "Production_" + the cleaned name + template + language + the UTC date of `now` (ISO text). */
export function productionFileName(projectName: string, options: ProductionOptions, now: string): string {
  const day = new Date(now).toISOString().slice(0, 10);
  return `Production_${cleanName(projectName)}_${options.templateType}_${options.targetLanguage}_${day}.json`;
}

/** A translation counts only when the model gave back a new package of the same outline. */
function isTranslated(result: unknown, sent: ProductionPayload): boolean {
  if (result === sent || typeof result !== 'object' || result === null || Array.isArray(result)) return false;
  return ['sections', 'vault_stats', 'content_groups'].every((key) => Object.hasOwn(result, key));
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

export interface ProductionDeps {
  isNativeHost: boolean;
  now: () => string;
  alert: (message: string) => void;
  confirm: (message: string) => Promise<boolean>;
  setTimeout: (fn: () => void, ms: number) => unknown;
  translate: (data: ProductionPayload, targetLanguage: string, apiKey?: string) => Promise<unknown>;
  saveFile: (defaultPath: string, filters: { name: string; extensions: string[] }[]) => Promise<string | null>;
  writeText: (path: string, text: string) => Promise<void>;
  download: (fileName: string, text: string) => void;
}

export interface HeldBuild {
  project: Note | null;
  state: Pick<AppState, 'notes' | 'cSheets' | 'settings'>;
  /** Closes the studio, if it still shows this project. */
  close: (project: Note) => void;
}

/** Runs one build; resolves when it is finished, cancelled or refused (each told as the case asks). */
export async function buildProduction(options: ProductionOptions, held: HeldBuild, deps: ProductionDeps): Promise<void> {
  const { project, state } = held;
  if (!project) return;
  const now = deps.now();
  let payload: unknown = prepareProjectData(project, state.notes, state.cSheets, options.targetLanguage, options.templateType, () => now);

  if (options.useTranslation && options.targetLanguage !== 'English') {
    if (!state.settings.enableAI) {
      deps.alert(AI_DISABLED_MESSAGE);
      return;
    }
    const sent = payload as ProductionPayload;
    const translated = await deps.translate(sent, options.targetLanguage, state.settings.apiKey);
    // The translator gives its input back on any failure: never save that as a translation.
    if (isTranslated(translated, sent)) payload = translated;
    else if (!(await deps.confirm(translationFailedQuestion(options.targetLanguage)))) return;
  }

  const fileName = productionFileName(project.name, options, now);
  const text = productionFileText(payload);

  if (deps.isNativeHost) {
    const path = await deps.saveFile(fileName, [JSON_FILTER]);
    if (path === null) return;
    try {
      await deps.writeText(path, text);
    } catch (error) {
      deps.alert(`${WRITE_FAILED_MESSAGE}\n\n${errorText(error)}`);
      return;
    }
    held.close(project);
    deps.setTimeout(() => deps.alert(savedMessage(options.templateType, path)), PRODUCTION_MESSAGE_DELAY_MS);
    return;
  }

  deps.download(fileName, text);
  held.close(project);
  deps.setTimeout(() => deps.alert(downloadedMessage(options.templateType, options.targetLanguage)), PRODUCTION_MESSAGE_DELAY_MS);
}

type RootDeps = Pick<ProductionDeps, 'isNativeHost' | 'now' | 'alert' | 'confirm' | 'setTimeout'>;

/** The root's `buildProduction`, over its current state; the outside world from App's deps and the real services. */
export function useProduction(
  rootRef: MutableRefObject<RootState>,
  update: (change: (r: RootState) => RootState) => void,
  deps: RootDeps,
): (options: ProductionOptions) => Promise<void> {
  return useCallback(
    (options: ProductionOptions) => {
      const { app, ui } = rootRef.current;
      const close = (project: Note) =>
        update((r) => (r.ui.deliveryExportOpen && r.ui.deliveryExportProject === project ? changeUi(r, { deliveryExportOpen: false }) : r));
      return buildProduction(
        options,
        { project: ui.deliveryExportProject, state: app, close },
        {
          isNativeHost: deps.isNativeHost,
          now: deps.now,
          alert: deps.alert,
          confirm: deps.confirm,
          setTimeout: deps.setTimeout,
          translate: translatePackage,
          saveFile: (path, filters) => HostBridge.saveFile(path, filters),
          writeText: (path, text) => HostBridge.writeText(path, text),
          download: downloadText,
        },
      );
    },
    [rootRef, update, deps],
  );
}
