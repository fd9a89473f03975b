// The protocol under edit and the pure rules of the protocol editor: a new protocol,
// the delivery name that follows the protocol's name, media resources and the record
// handed to the store on save.
import type { CSheet, MediaResource, MediaType } from '../model';

export const GUIDING_QUESTIONS = ['Why am I doing this task?', 'Why do I want that?', 'Why is that important?'];

/** `now` is ISO-8601 UTC text: the folder carries the UTC date, not the local one. */
export function newCSheet(id: string, now: string): CSheet {
  return {
    id,
    name: '',
    path: 'C/Sheets/' + now.slice(0, 10),
    intent: { statement: '', mission: '', vision: '', questions: GUIDING_QUESTIONS.map((question) => ({ question, answer: '' })) },
    blocks: [],
    media: [],
    delivery: { name: '' },
  };
}

/** The delivery name follows the protocol's name while the two are equal or the delivery name is empty. */
export function withName(sheet: CSheet, name: string): CSheet {
  const delivery = sheet.delivery?.name ?? '';
  const follows = delivery === '' || delivery === sheet.name;
  return { ...sheet, name, delivery: follows ? { ...sheet.delivery, name } : sheet.delivery };
}

export interface MediaInput {
  type: MediaType;
  path: string;
  name: string;
}

/** A resource from the inputs, or null while the path holds only white space. */
export function mediaResource(input: MediaInput, newId: () => string): MediaResource | null {
  const path = input.path.trim();
  if (path === '') return null;
  return { id: newId(), type: input.type, path, name: input.name.trim() || input.type.toUpperCase() + ' Resource' };
}

export const UNNAMED_PROTOCOL_MESSAGE = 'Please enter a name for this Protocol';

/** The record the store keeps: the statement trimmed, or "Protocol for " and the name when empty. */
export function sheetForSave(sheet: CSheet): CSheet {
  const statement = sheet.intent.statement.trim() || 'Protocol for ' + sheet.name;
  return { ...sheet, intent: { ...sheet.intent, statement } };
}

export function appendOnce(list: string[], ids: string[]): string[] {
  const present = new Set(list);
  const added: string[] = [];
  for (const id of ids) {
    if (present.has(id)) continue;
    present.add(id);
    added.push(id);
  }
  return added.length === 0 ? list : [...list, ...added];
}
