// The drag payload of the project workspace's concept cards. WebKitGTK drops a drag whose data
// transfer is empty before any target sees it, so a card has to carry something; it carries its
// note id under a type of the workspace's own, which only the mastery columns read. The folder
// explorer and the sidebar read a dragged note from "text/plain", which a card never sets, so a
// card dropped there moves and archives nothing.

export const CONCEPT_DRAG_TYPE = 'application/x-kelvado-concept';

type Transfer = Pick<DataTransfer, 'setData' | 'getData' | 'types'> & { effectAllowed: DataTransfer['effectAllowed'] };

export function carryConcept(transfer: Transfer, noteId: string): void {
  transfer.setData(CONCEPT_DRAG_TYPE, noteId);
  transfer.effectAllowed = 'move';
}

/** Whether a drag is one of the workspace's cards; its data can be read only at the drop. */
export function carriesConcept(transfer: Pick<DataTransfer, 'types'> | null): boolean {
  return !!transfer && Array.from(transfer.types ?? []).includes(CONCEPT_DRAG_TYPE);
}

/** The note id that a card's drag carries, or null for anything else dropped. */
export function droppedConcept(transfer: Pick<DataTransfer, 'getData'> | null): string | null {
  return transfer?.getData(CONCEPT_DRAG_TYPE) || null;
}
