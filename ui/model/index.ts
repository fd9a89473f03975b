export * from './types';
export * from './host';
