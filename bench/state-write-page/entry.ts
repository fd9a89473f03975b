// What the state-write benchmark runs inside chromium: the page's own serialisation of the saved state.
export { serializeState } from '../../ui/app/persistence';
