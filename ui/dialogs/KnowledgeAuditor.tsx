import { useEffect, useRef, useState, type ReactNode } from 'react';
import { BrainCircuit, CircleAlert, ClipboardCheck, Download, Loader2, Mic, RefreshCw, Timer, Volume2, X } from 'lucide-react';
import type { Note } from '../model';
import type { AuditorMetadata } from './auditInstructions';
import { CameraPreview } from './CameraPreview';
import { initialView, LiveAudit, type AuditEnv, type AuditorMode, type AuditView } from './liveAudit';
import { pageAuditEnv } from './liveAuditEnv';

export type { AuditorMode, AuditorStatus } from './liveAudit';
export type { AuditorMetadata } from './auditInstructions';

export interface KnowledgeAuditorProps {
  mode: AuditorMode;
  notes: Note[];
  projectName: string;
  onClose: () => void;
  metadata?: AuditorMetadata;
  enableAI: boolean;
  apiKey: string;
  /** Where a key is entered when no hosting page offers key selection: the root's settings dialog. */
  onOpenSettings?: () => void;
  /** The outside world; the page's own by default (tests hand in stand-ins). */
  env?: AuditEnv;
}

export const RECORDING_UNAVAILABLE_MESSAGE = 'Recording is not available on this system.';
export const ENDED_BY_SERVICE_HEADING = 'Session Ended by the AI Service';
const LISTED_NAMES = 10;

/** The key-selection function of a hosting page (such as an AI Studio app); absent in the host and a plain browser. */
function hostingKeySelector(): (() => Promise<unknown>) | null {
  const hosting = (globalThis as { aistudio?: { openSelectKey?: unknown } }).aistudio;
  return typeof hosting?.openSelectKey === 'function' ? (hosting.openSelectKey as () => Promise<unknown>).bind(hosting) : null;
}

export function KnowledgeAuditor(props: KnowledgeAuditorProps) {
  const { mode, notes, onClose, onOpenSettings } = props;
  const test = mode === 'test';
  const [view, setView] = useState<AuditView | null>(null);
  const auditRef = useRef<LiveAudit | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const [env] = useState<AuditEnv>(() => props.env ?? pageAuditEnv());

  useEffect(() => {
    const audit = new LiveAudit(latest.current, env, setView);
    auditRef.current = audit;
    setView(audit.state);
    // Deferred, so a mount that is undone at once (strict mode's trial run) never starts anything.
    queueMicrotask(() => {
      if (auditRef.current === audit) void audit.start();
    });
    return () => {
      if (auditRef.current === audit) auditRef.current = null;
      audit.close();
    };
  }, [env]);

  useEffect(() => {
    auditRef.current?.update(props);
  });

  const selectKey = async () => {
    const select = hostingKeySelector();
    if (!select) {
      onClose();
      onOpenSettings?.();
      return;
    }
    try {
      await select();
    } catch (error) {
      console.error('Key selection failed', error);
      return;
    }
    void auditRef.current?.start();
  };

  const v = view ?? initialView();

  return (
    <div className="fixed inset-0 z-[80] flex items-center justify-center bg-slate-950/80 p-4 backdrop-blur-xl" data-testid="knowledge-auditor">
      <div
        role="dialog"
        aria-modal="true"
        data-testid="auditor-card"
        className={`relative max-h-full w-full overflow-y-auto rounded-3xl bg-white p-8 shadow-2xl ${test ? 'max-w-4xl' : 'max-w-lg'}`}
      >
        <button type="button" aria-label="Close" title="Close" onClick={onClose} className="absolute right-4 top-4 rounded-full p-2 text-slate-400 hover:bg-slate-100 hover:text-slate-700">
          <X size={20} />
        </button>
        {v.status === 'key_needed' && (
          <Notice tone="amber" icon={<CircleAlert size={32} />} heading="API Key Required">
            <button type="button" onClick={() => void selectKey()} className="rounded-xl bg-amber-500 px-6 py-3 font-bold text-white hover:bg-amber-600">
              Select Paid Key
            </button>
          </Notice>
        )}
        {v.status === 'error' && (
          <Notice tone="rose" icon={<CircleAlert size={32} />} heading="Session Error">
            <p data-testid="auditor-error" className="max-w-md text-center text-sm text-slate-600">
              {v.errorMessage}
            </p>
            <button
              type="button"
              onClick={() => void auditRef.current?.retry()}
              className="flex items-center gap-1 rounded-xl bg-slate-900 px-6 py-3 font-bold text-white hover:bg-slate-700"
            >
              <RefreshCw size={16} />
              {' Retry'}
            </button>
          </Notice>
        )}
        {v.status === 'finished' && (
          <Notice
            tone={v.endedByService ? 'rose' : 'emerald'}
            icon={v.endedByService ? <CircleAlert size={32} /> : <ClipboardCheck size={32} />}
            heading={v.endedByService ? ENDED_BY_SERVICE_HEADING : 'Audit Finalized'}
          >
            {v.endedByService && (
              <p data-testid="auditor-ended" className="max-w-md text-center text-sm text-slate-600">
                {v.endedByService}
              </p>
            )}
            {v.recordingUrl ? (
              <div className="flex w-full flex-col items-center gap-3 rounded-2xl bg-slate-100 p-4">
                <button
                  type="button"
                  disabled={v.saving}
                  onClick={() => void auditRef.current?.save()}
                  className="flex items-center gap-1 rounded-xl bg-indigo-600 px-6 py-3 font-bold text-white hover:bg-indigo-700 disabled:opacity-50"
                >
                  <Download size={16} />
                  {' Download Session Recording'}
                </button>
              </div>
            ) : (
              test &&
              v.recordingUnavailable && (
                <div className="w-full rounded-2xl bg-slate-100 p-4 text-center text-sm text-slate-500">{RECORDING_UNAVAILABLE_MESSAGE}</div>
              )
            )}
            <button type="button" onClick={onClose} className="rounded-xl px-6 py-3 font-bold text-slate-600 hover:bg-slate-100">
              Return Home
            </button>
          </Notice>
        )}
        {(v.status === 'connecting' || v.status === 'active') && (
          <div className={test ? 'grid grid-cols-1 gap-8 md:grid-cols-2' : 'flex flex-col gap-6'} data-testid="auditor-session">
            <div className="flex flex-col items-center gap-4">
              <Picture test={test} view={v} newMediaStream={env.newMediaStream} />
              <div className="flex flex-col items-center gap-1 text-center">
                <span className="flex items-center gap-2 text-xs font-bold uppercase tracking-widest text-emerald-600">
                  <span className="h-2 w-2 animate-pulse rounded-full bg-emerald-500" />
                  Vault Protocol Active
                </span>
                <h2 data-testid="auditor-heading" className="text-2xl font-black text-slate-900">
                  {v.status === 'connecting' ? 'Syncing Vault...' : v.modelSpeaking ? 'AI Auditor Speaking' : 'Listening for Answer'}
                </h2>
              </div>
            </div>
            <div className="flex flex-col gap-4">
              <div className="rounded-2xl bg-slate-50 p-5" data-testid="subject-audit">
                <div className="mb-3 flex items-center justify-between">
                  <span className="flex items-center gap-2 text-sm font-bold text-slate-700">
                    <BrainCircuit size={16} /> Subject Audit
                  </span>
                  {test && (
                    <span className="flex items-center gap-1 rounded-full bg-indigo-100 px-2 py-1 text-xs font-bold text-indigo-700">
                      <Timer size={12} /> 5 Question Sprint
                    </span>
                  )}
                </div>
                <ul className="custom-scrollbar max-h-40 space-y-1 overflow-y-auto" data-testid="subject-names">
                  {notes.slice(0, LISTED_NAMES).map((n) => (
                    <li key={n.id} className="truncate text-sm text-slate-600">
                      {typeof n.name === 'string' ? n.name : ''}
                    </li>
                  ))}
                </ul>
                {notes.length > LISTED_NAMES && (
                  <p className="mt-2 text-xs font-semibold text-slate-400">{'+ ' + (notes.length - LISTED_NAMES) + ' additional atomics'}</p>
                )}
              </div>
              <button
                type="button"
                onClick={() => auditRef.current?.finalize()}
                className="w-full rounded-xl bg-slate-900 py-4 font-bold text-white hover:bg-slate-700"
              >
                Finalize & Export Session
              </button>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}

const TONES = { amber: 'bg-amber-50 text-amber-500', rose: 'bg-rose-50 text-rose-500', emerald: 'bg-emerald-50 text-emerald-500' } as const;

function Notice({ tone, icon, heading, children }: { tone: keyof typeof TONES; icon: ReactNode; heading: string; children: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-5 py-6">
      <div className={`flex h-16 w-16 items-center justify-center rounded-full ${TONES[tone]}`} data-tone={tone}>
        {icon}
      </div>
      <h2 className="text-2xl font-black text-slate-900">{heading}</h2>
      {children}
    </div>
  );
}

function Picture({ test, view, newMediaStream }: { test: boolean; view: AuditView; newMediaStream: AuditEnv['newMediaStream'] }) {
  const glow = view.modelSpeaking && <div className="absolute -inset-4 rounded-[2rem] bg-indigo-500/30 blur-2xl" data-testid="speaking-glow" />;
  if (test) {
    return (
      <div className="relative w-full">
        {glow}
        <div className="relative aspect-video w-full overflow-hidden rounded-2xl bg-slate-900">
          <CameraPreview stream={view.previewStream} newMediaStream={newMediaStream} />
          {view.modelSpeaking && (
            <span className="absolute right-3 top-3 flex h-9 w-9 animate-pulse items-center justify-center rounded-full bg-indigo-600 text-white" data-testid="speaker-badge">
              <Volume2 size={18} />
            </span>
          )}
        </div>
      </div>
    );
  }
  const look = view.status === 'connecting' ? 'connecting' : view.modelSpeaking ? 'model' : view.userSpeaking ? 'user' : 'idle';
  const looks = {
    connecting: 'bg-slate-100',
    model: 'scale-110 bg-indigo-600',
    user: 'scale-105 bg-rose-500',
    idle: 'border border-slate-200 bg-white',
  } as const;
  return (
    <div className="relative">
      {glow}
      <div data-testid="auditor-square" data-look={look} className={`relative flex h-32 w-32 items-center justify-center rounded-3xl shadow-lg transition-all duration-300 ${looks[look]}`}>
        {look === 'connecting' && <Loader2 size={40} className="animate-spin text-slate-400" />}
        {look === 'model' && <Volume2 size={40} className="animate-pulse text-white" />}
        {look === 'user' && <Mic size={40} className="text-white" />}
        {look === 'idle' && <Mic size={40} className="text-slate-300" />}
      </div>
    </div>
  );
}
