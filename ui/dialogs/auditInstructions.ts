// The live audit's system instructions: one for the five-question test, one for a learning session.
import type { Note } from '../model';

export interface AuditorMetadata {
  atomicCount?: number;
  notableField?: string;
}

export const TEST_INSTRUCTION = `You are a professional AI Knowledge Auditor for "{projectName}".

GOAL: Conduct an Intelligence Test with exactly 5 questions.
      
      BEHAVIOR:
      1. START: Greet with: "Hello, you have {atomicCount} atomics in your vault, primarily in {notableField}. I have prepared a 5-question knowledge audit. Ready to begin?"
      2. AFTER USER SAYS READY: Ask 5 distinct, high-impact conceptual questions based on the provided Assets.
      3. CRITICAL: Ask one question at a time. Do NOT correct or discuss answers. Just say "Moving on..." or "Next question..." after they answer.
      4. FINISH: After the 5th answer, say: "The audit is complete. Your knowledge profile is verified. Session finalized."
      
      CONTEXT:
      {context}`;

export const LEARNING_INSTRUCTION = `You are a professional AI Knowledge Auditor for "{projectName}".

GOAL: Interactive learning session. Help user master these concepts:
      {context}`;

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/** One line per note, in order: "- name: description". */
export function noteContext(notes: readonly Pick<Note, 'name' | 'description'>[]): string {
  return notes.map((n) => `- ${text(n.name)}: ${text(n.description)}`).join('\n');
}

export function systemInstruction(
  test: boolean,
  projectName: string,
  notes: readonly Pick<Note, 'name' | 'description'>[],
  metadata: AuditorMetadata | undefined,
): string {
  const values: Record<string, string> = {
    projectName: text(projectName),
    atomicCount: String(metadata?.atomicCount || 0),
    notableField: metadata?.notableField || 'various fields',
    context: noteContext(notes),
  };
  // One pass, so a note or project name that reads like a placeholder stays as written.
  return (test ? TEST_INSTRUCTION : LEARNING_INSTRUCTION).replace(/\{(projectName|atomicCount|notableField|context)\}/g, (_, k: string) => values[k]);
}
