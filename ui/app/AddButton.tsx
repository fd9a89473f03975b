import { Plus } from 'lucide-react';
import type { ComponentType } from '../model';
import { ADD_BUTTON_COLOURS } from '../views/componentLook';

export function AddButton({ component, onClick }: { component: ComponentType; onClick: () => void }) {
  return (
    <button
      type="button"
      title={'Add to ' + component}
      aria-label={'Add to ' + component}
      onClick={onClick}
      className={`group fixed bottom-8 right-8 z-30 flex h-14 w-14 items-center justify-center rounded-full text-white shadow-lg transition-transform hover:rotate-90 hover:scale-110 ${ADD_BUTTON_COLOURS[component]}`}
    >
      <Plus size={32} className="text-white" />
    </button>
  );
}
