// The Intent, Media and Delivery tabs of the protocol editor.
import { CircleQuestionMark, FileText, FolderOpen, Globe, Image, Monitor, Play, Send, Trash2, type LucideIcon } from 'lucide-react';
import type { CSheet, MediaType } from '../model';
import type { MediaInput } from './cSheetModel';

const LABEL = 'mb-1.5 block text-xs font-bold uppercase tracking-wider text-slate-500';
const FIELD = 'w-full rounded-xl border border-slate-200 px-4 py-3 text-sm text-slate-800 outline-none focus:ring-2 focus:ring-indigo-200';
const AREA = FIELD + ' h-28 resize-none';

export interface IntentTabProps {
  sheet: CSheet;
  onName: (name: string) => void;
  onIntent: (change: Partial<CSheet['intent']>) => void;
  onAnswer: (index: number, answer: string) => void;
}

export function IntentTab({ sheet, onName, onIntent, onAnswer }: IntentTabProps) {
  return (
    <div className="space-y-6">
      <div>
        <label htmlFor="csheet-name" className={LABEL}>
          Protocol Name
        </label>
        <input
          id="csheet-name"
          autoFocus
          value={sheet.name}
          onChange={(e) => onName(e.target.value)}
          placeholder="Name this session..."
          className="w-full rounded-xl border border-slate-200 px-4 py-3 text-2xl font-bold text-slate-900 outline-none focus:ring-2 focus:ring-indigo-200"
        />
      </div>
      <div>
        <label htmlFor="csheet-statement" className={LABEL}>
          Intent Description
        </label>
        <textarea
          id="csheet-statement"
          value={sheet.intent.statement}
          onChange={(e) => onIntent({ statement: e.target.value })}
          placeholder="What is the singular goal of this control session?"
          className={AREA}
        />
      </div>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
        <div>
          <label htmlFor="csheet-mission" className={LABEL}>
            MISSION (HOW)
          </label>
          <textarea id="csheet-mission" value={sheet.intent.mission} onChange={(e) => onIntent({ mission: e.target.value })} placeholder={'\u201CYour path\u2026\u201D'} className={AREA} />
        </div>
        <div>
          <label htmlFor="csheet-vision" className={LABEL}>
            VISION (OUTCOME)
          </label>
          <textarea id="csheet-vision" value={sheet.intent.vision} onChange={(e) => onIntent({ vision: e.target.value })} placeholder={'\u201CYour destination\u2026\u201D'} className={AREA} />
        </div>
      </div>
      <div className="space-y-4 border-t border-slate-100 pt-6">
        <h3 className="flex items-center gap-2 text-sm font-bold text-slate-700">
          <CircleQuestionMark size={18} className="text-indigo-500" />
          The 5 Whys (Intent Probe)
        </h3>
        {sheet.intent.questions.map((q, i) => (
          <div key={i}>
            <label htmlFor={`csheet-why-${i}`} className="mb-1 block text-sm font-semibold text-slate-600">
              {q.question}
            </label>
            <input id={`csheet-why-${i}`} value={q.answer} onChange={(e) => onAnswer(i, e.target.value)} placeholder="Be specific..." className={FIELD} />
          </div>
        ))}
      </div>
    </div>
  );
}

interface MediaLook {
  label: string;
  placeholder: string;
  Icon: LucideIcon;
  tile: string;
}

const LOCAL_PATH = 'C:/Users/...';
export const MEDIA_LOOKS: Record<MediaType, MediaLook> = {
  pdf: { label: 'PDF Document', placeholder: LOCAL_PATH, Icon: FileText, tile: 'bg-red-50 text-red-500' },
  youtube: { label: 'YouTube Video', placeholder: 'https://...', Icon: Play, tile: 'bg-red-50 text-red-500' },
  website: { label: 'Website URL', placeholder: 'https://...', Icon: Globe, tile: 'bg-blue-50 text-blue-500' },
  video: { label: 'Local Video', placeholder: LOCAL_PATH, Icon: Monitor, tile: 'bg-slate-100 text-slate-500' },
  audio: { label: 'Audio File', placeholder: LOCAL_PATH, Icon: Monitor, tile: 'bg-slate-100 text-slate-500' },
  image: { label: 'Image', placeholder: LOCAL_PATH, Icon: Image, tile: 'bg-purple-50 text-purple-500' },
};

export interface MediaTabProps {
  sheet: CSheet;
  input: MediaInput;
  onInput: (change: Partial<MediaInput>) => void;
  /** Absent where no file picker gives a path (a plain browser): the path is typed. */
  onPick?: () => void;
  onAdd: () => void;
  onRemove: (id: string) => void;
}

export function MediaTab({ sheet, input, onInput, onPick, onAdd, onRemove }: MediaTabProps) {
  return (
    <div className="space-y-6">
      <div className="flex items-start gap-4 rounded-2xl border border-blue-100 bg-blue-50 p-5">
        <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-blue-500 text-white">
          <FolderOpen size={20} />
        </span>
        <div>
          <h3 className="font-bold text-slate-800">Media Resources</h3>
          <p className="text-sm text-slate-600">Attach local files (PDF) or web links (YouTube, Sites) to be available in the Viewer.</p>
        </div>
      </div>
      <div className="space-y-4 rounded-2xl border border-slate-200 p-5">
        <h4 className="text-sm font-bold text-slate-700">Add New Resource</h4>
        {/* The type takes a quarter of the row, or the room its longest label needs where a quarter is less. */}
        <div className="grid grid-cols-1 gap-4 md:grid-cols-[minmax(max-content,1fr)_3fr]">
          <div>
            <label htmlFor="media-type" className={LABEL}>
              Type
            </label>
            <select id="media-type" value={input.type} onChange={(e) => onInput({ type: e.target.value as MediaType })} className={FIELD}>
              {(Object.keys(MEDIA_LOOKS) as MediaType[]).map((type) => (
                <option key={type} value={type}>
                  {MEDIA_LOOKS[type].label}
                </option>
              ))}
            </select>
          </div>
          <div>
            <label htmlFor="media-path" className={LABEL}>
              Path or URL
            </label>
            <div className="flex gap-2">
              <input id="media-path" value={input.path} onChange={(e) => onInput({ path: e.target.value })} placeholder={MEDIA_LOOKS[input.type].placeholder} className={FIELD} />
              {onPick && (
                <button type="button" onClick={onPick} title="Pick file from computer" aria-label="Pick file from computer" className="shrink-0 rounded-xl border border-slate-200 px-3 text-slate-500 hover:bg-slate-50">
                  <FolderOpen size={18} />
                </button>
              )}
            </div>
          </div>
        </div>
        <div>
          <label htmlFor="media-name" className={LABEL}>
            Name (Optional)
          </label>
          <input id="media-name" value={input.name} onChange={(e) => onInput({ name: e.target.value })} placeholder="e.g. Reference Manual" className={FIELD} />
        </div>
        <button type="button" onClick={onAdd} className="w-full rounded-xl bg-indigo-600 py-3 text-sm font-bold text-white hover:bg-indigo-700">
          Add Resource
        </button>
      </div>
      {sheet.media.length === 0 ? (
        <p className="py-6 text-center text-sm text-slate-400">No media added yet</p>
      ) : (
        <ul className="space-y-2" data-testid="media-list">
          {sheet.media.map((m) => {
            const look = MEDIA_LOOKS[m.type] ?? MEDIA_LOOKS.video;
            return (
              <li key={m.id} className="flex items-center gap-3 rounded-xl border border-slate-200 p-3">
                <span className={`flex h-9 w-9 shrink-0 items-center justify-center rounded-lg ${look.tile}`}>
                  <look.Icon size={18} />
                </span>
                <div className="min-w-0 flex-1">
                  <p className="truncate text-sm font-semibold text-slate-800">{m.name}</p>
                  <p className="truncate font-mono text-xs text-slate-400">{m.path}</p>
                </div>
                <button type="button" aria-label={'Remove ' + m.name} title={'Remove ' + m.name} onClick={() => onRemove(m.id)} className="rounded-lg p-2 text-slate-400 hover:bg-red-50 hover:text-red-500">
                  <Trash2 size={16} />
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}

export function DeliveryTab({ sheet, onDeliveryName }: { sheet: CSheet; onDeliveryName: (name: string) => void }) {
  return (
    <div className="space-y-6">
      <div className="flex items-start gap-4 rounded-2xl border border-rose-100 bg-rose-50 p-5">
        <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-rose-500 text-white">
          <Send size={20} />
        </span>
        <div>
          <h3 className="font-bold text-slate-800">Delivery Protocol</h3>
          <p className="text-sm text-slate-600">Define the final output path. This creates a focused Project (D) linked back to your control session.</p>
        </div>
      </div>
      <div>
        <label htmlFor="delivery-name" className={LABEL}>
          Output Project Title
        </label>
        <input id="delivery-name" value={sheet.delivery.name} onChange={(e) => onDeliveryName(e.target.value)} placeholder="Project Name..." className={FIELD} />
      </div>
    </div>
  );
}
