// The protocol editor as the root hands it the store. It is drawn beside the body
// rather than in it, so that header search results can take the view's place without
// ending the editor: its unsaved protocol stays until the view is left.
import { memo, useMemo } from 'react';
import type { Note, ViewId } from '../model';
import { CSheetEditor } from '../editors/CSheetEditor';
import type { StoreOps } from './storeOps';

export interface ProtocolEditorSlotProps {
  hidden: boolean;
  allNotes: Note[];
  folders: string[];
  apiKey: string | undefined;
  ops: StoreOps;
  navigate: (view: ViewId) => void;
  alert: (message: string) => void;
}

export const ProtocolEditorSlot = memo(function ProtocolEditorSlot({ hidden, allNotes, folders, apiKey, ops, navigate, alert }: ProtocolEditorSlotProps) {
  const handlers = useMemo(
    () => ({
      onSave: ops.saveCSheet,
      onCancel: () => navigate('DASHBOARD'),
      onQuickCreateBlock: (name: string) => ops.quickCreateBlock(name, 'Quick-created block'),
      onImportHierarchy: ops.importHierarchy,
      onUpdateMetadata: ops.updateMetadata,
      onAppendGainedLinks: ops.appendGainedLinks,
    }),
    [ops, navigate],
  );
  const deps = useMemo(() => ({ alert }), [alert]);
  return <CSheetEditor hidden={hidden} allNotes={allNotes} folders={folders} apiKey={apiKey} deps={deps} {...handlers} />;
});
