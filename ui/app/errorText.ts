// What a failure says, for a message to the user: its own message, or its text form.
export function errorText(error: unknown): string {
  const message = error instanceof Error || (typeof error === 'object' && error !== null && 'message' in error) ? (error as Error).message : '';
  return message || String(error);
}
