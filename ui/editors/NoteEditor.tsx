import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { Link, Plus, Save, Tag, X } from 'lucide-react';
import type { ComponentType, Note, NoteDraft } from '../model';
import { buildDraft, editorTexts, initialFields, noteKind, tagSuggestions, withTag, type EditorFields } from './noteEditorModel';
import { useMatchList } from './matchList';
import { LinkColumn } from './NoteEditorLinks';

export interface NoteEditorProps {
  initialNote?: Note;
  componentType: ComponentType;
  allNotes: Note[];
  existingTags?: string[];
  onClose: () => void;
  onSave: (draft: NoteDraft) => void;
  onQuickCreateAsset: (name: string) => string;
  onQuickCreateBlock?: (name: string) => string;
}

export function NoteEditor({
  initialNote,
  componentType,
  allNotes,
  existingTags = [],
  onClose,
  onSave,
  onQuickCreateAsset,
  onQuickCreateBlock,
}: NoteEditorProps) {
  const kind = noteKind(componentType);
  const texts = editorTexts(kind.label, componentType, initialNote !== undefined);
  const [fields, setFields] = useState<EditorFields>(() => initialFields(initialNote, componentType));
  const set = <K extends keyof EditorFields>(key: K, value: EditorFields[K]) => setFields((f) => ({ ...f, [key]: value }));

  const [tagText, setTagText] = useState('');
  const [tagListOpen, setTagListOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const [hoveredLink, setHoveredLink] = useState<string | null>(null);
  const tagSection = useRef<HTMLElement>(null);
  const backdropPress = useRef(false);

  const suggestions = useMemo(() => tagSuggestions(tagText, existingTags, fields.tags), [tagText, existingTags, fields.tags]);
  const suggestionsShown = tagListOpen && suggestions.length > 0;
  const suggestionList = useMatchList(suggestionsShown, suggestions);

  useEffect(() => {
    const onPress = (e: MouseEvent) => {
      if (tagSection.current && !tagSection.current.contains(e.target as Node)) setTagListOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, []);

  const addTag = (value: string) => {
    suggestionList.refocus();
    setFields((f) => ({ ...f, tags: withTag(f.tags, value) }));
    setTagText('');
    setTagListOpen(false);
  };

  const onTagKey = (e: KeyboardEvent<HTMLInputElement>) => {
    switch (e.key) {
      case 'Enter': {
        e.preventDefault();
        const picked = tagListOpen ? suggestions[highlight] : undefined;
        if (picked !== undefined) addTag(picked);
        else if (tagText.trim()) addTag(tagText);
        break;
      }
      case 'ArrowDown':
        e.preventDefault();
        setHighlight((h) => Math.max(0, Math.min(h + 1, suggestions.length - 1)));
        break;
      case 'ArrowUp':
        e.preventDefault();
        setHighlight((h) => Math.max(h - 1, 0));
        break;
      case 'Escape':
        setTagListOpen(false);
        break;
    }
  };

  const blank = fields.name.trim() === '';
  const save = () => {
    if (blank) return;
    onSave(buildDraft(fields, initialNote, componentType));
  };

  return (
    <div
      className="fixed inset-0 z-[60] flex items-center justify-center bg-slate-900/40 p-4 backdrop-blur-sm"
      data-testid="note-editor-backdrop"
      // Only a press that starts and ends on the backdrop closes: a text selection dragged
      // out of the panel ends with a click here too, and must not throw the input away.
      onMouseDown={(e) => {
        backdropPress.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        if (e.target === e.currentTarget && backdropPress.current) onClose();
        backdropPress.current = false;
      }}
    >
      <div role="dialog" aria-modal="true" aria-labelledby="note-editor-title" className="flex max-h-[92vh] w-full max-w-2xl flex-col rounded-3xl bg-white shadow-2xl">
        <header className="flex items-center justify-between border-b border-slate-100 px-6 py-4">
          <div className="flex items-center gap-3">
            <span className={`flex h-11 w-11 items-center justify-center rounded-2xl ${kind.pale}`}>
              <kind.Icon size={20} className={kind.middle} />
            </span>
            <div>
              <h2 id="note-editor-title" className="text-lg font-black text-slate-800">
                {texts.title}
              </h2>
              <p className="text-[10px] font-bold uppercase tracking-widest text-slate-400">{texts.subtitle}</p>
            </div>
          </div>
          <button type="button" aria-label="Close" title="Close" onClick={onClose} className="rounded-xl p-2 text-slate-400 hover:bg-slate-100">
            <X size={20} />
          </button>
        </header>

        <div className="custom-scrollbar flex-1 space-y-6 overflow-y-auto px-6 py-5">
          <div className="space-y-1.5">
            <label htmlFor="note-editor-name" className="text-xs font-bold uppercase tracking-wider text-slate-500">
              {texts.nameCaption}
            </label>
            <input
              id="note-editor-name"
              autoFocus
              value={fields.name}
              onChange={(e) => set('name', e.target.value)}
              placeholder={texts.namePlaceholder}
              className="w-full rounded-xl border border-slate-200 px-4 py-3 font-bold text-slate-800 outline-none focus:ring-2 focus:ring-indigo-200"
            />
          </div>
          <div className="space-y-1.5">
            <label htmlFor="note-editor-text" className="text-xs font-bold uppercase tracking-wider text-slate-500">
              Content
            </label>
            <textarea
              id="note-editor-text"
              value={fields.text}
              onChange={(e) => set('text', e.target.value)}
              placeholder={texts.textPlaceholder}
              className="min-h-[16rem] w-full resize-y rounded-xl border border-slate-200 px-4 py-3 text-sm text-slate-700 outline-none focus:ring-2 focus:ring-indigo-200"
            />
          </div>

          {componentType === 'B' && (
            <div className="grid grid-cols-1 gap-6 md:grid-cols-2">
              <LinkColumn
                kind="A"
                allNotes={allNotes}
                linked={fields.assetIds}
                selfId={initialNote?.id}
                onChange={(ids) => set('assetIds', ids)}
                onQuickCreate={onQuickCreateAsset}
                hovered={hoveredLink}
                onHover={setHoveredLink}
              />
              <LinkColumn
                kind="B"
                allNotes={allNotes}
                linked={fields.subBlockIds}
                selfId={initialNote?.id}
                onChange={(ids) => set('subBlockIds', ids)}
                onQuickCreate={onQuickCreateBlock}
                hovered={hoveredLink}
                onHover={setHoveredLink}
              />
            </div>
          )}

          <section ref={tagSection} className="space-y-3">
            <h3 className="text-xs font-bold uppercase tracking-wider text-slate-500">Tags &amp; Metadata</h3>
            {fields.tags.length > 0 && (
              <div className="flex flex-wrap gap-1.5">
                {fields.tags.map((tag, i) => (
                  <span key={`${tag}-${i}`} data-testid="tag-chip" className="flex items-center gap-1 rounded-lg bg-indigo-50 px-2 py-1 text-xs font-bold text-indigo-600">
                    #{tag}
                    <button
                      type="button"
                      aria-label={`Remove tag ${tag}`}
                      title={`Remove tag ${tag}`}
                      onClick={() => set('tags', fields.tags.filter((_, j) => j !== i))}
                      className="text-indigo-300 hover:text-indigo-700"
                    >
                      <X size={12} />
                    </button>
                  </span>
                ))}
              </div>
            )}
            <div className="relative">
              <Tag size={14} className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-slate-400" />
              <input
                ref={suggestionList.field}
                value={tagText}
                onChange={(e) => {
                  setTagText(e.target.value);
                  setTagListOpen(true);
                  setHighlight(0);
                }}
                onFocus={() => setTagListOpen(suggestions.length > 0)}
                onKeyDown={onTagKey}
                placeholder="Type and press Enter to add tag..."
                className="w-full rounded-xl border border-slate-200 py-2 pl-9 pr-3 text-sm outline-none focus:ring-2 focus:ring-indigo-200"
              />
              {suggestionsShown && (
                <ul
                  ref={suggestionList.list}
                  role="listbox"
                  onMouseDown={suggestionList.keepFocus}
                  className={`absolute z-20 ${suggestionList.placeClass} w-full rounded-xl border border-slate-100 bg-white py-1 shadow-lg`}
                >
                  {suggestions.map((tag, i) => (
                    <li key={tag}>
                      <button
                        type="button"
                        role="option"
                        aria-selected={i === highlight}
                        onClick={() => addTag(tag)}
                        className={`flex w-full items-center justify-between px-3 py-1.5 text-left text-sm ${
                          i === highlight ? 'bg-indigo-600 text-white' : 'text-slate-700 hover:bg-slate-50'
                        }`}
                      >
                        #{tag} <Plus size={12} />
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </div>
            <div className="relative">
              <Link size={14} className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-slate-400" />
              <input
                value={fields.bibliography}
                onChange={(e) => set('bibliography', e.target.value)}
                placeholder="Bibliography / Citation..."
                className="w-full rounded-xl border border-slate-200 py-2 pl-9 pr-3 font-mono text-xs outline-none focus:ring-2 focus:ring-indigo-200"
              />
            </div>
          </section>
        </div>

        <footer className="flex gap-3 border-t border-slate-100 px-6 py-4">
          <button type="button" onClick={onClose} className="w-1/3 rounded-xl border border-slate-200 py-3 text-sm font-bold text-slate-600 hover:bg-slate-50">
            Cancel
          </button>
          <button
            type="button"
            onClick={save}
            disabled={blank}
            className={`flex w-2/3 items-center justify-center gap-2 rounded-xl py-3 text-sm font-bold text-white disabled:cursor-not-allowed disabled:opacity-30 ${kind.strong}`}
          >
            <Save size={16} /> {texts.save}
          </button>
        </footer>
      </div>
    </div>
  );
}

export default NoteEditor;
