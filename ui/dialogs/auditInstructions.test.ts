import { describe, expect, it } from 'vitest';
import { systemInstruction } from './auditInstructions';

const notes = (n: number) => Array.from({ length: n }, (_, i) => ({ name: `N${i + 1}`, description: `D${i + 1}` }));

describe('system instruction', () => {
  it('the test greets with the atomic count and the notable field', () => {
    const text = systemInstruction(true, 'Total Vault Assessment', notes(2), { atomicCount: 12, notableField: 'Physics' });
    expect(text).toBe(
      'You are a professional AI Knowledge Auditor for "Total Vault Assessment".\n\n' +
        'GOAL: Conduct an Intelligence Test with exactly 5 questions.\n' +
        '      \n' +
        '      BEHAVIOR:\n' +
        '      1. START: Greet with: "Hello, you have 12 atomics in your vault, primarily in Physics. I have prepared a 5-question knowledge audit. Ready to begin?"\n' +
        '      2. AFTER USER SAYS READY: Ask 5 distinct, high-impact conceptual questions based on the provided Assets.\n' +
        '      3. CRITICAL: Ask one question at a time. Do NOT correct or discuss answers. Just say "Moving on..." or "Next question..." after they answer.\n' +
        '      4. FINISH: After the 5th answer, say: "The audit is complete. Your knowledge profile is verified. Session finalized."\n' +
        '      \n' +
        '      CONTEXT:\n' +
        '      - N1: D1\n- N2: D2',
    );
  });

  it.each([[undefined], [{}], [{ atomicCount: 0, notableField: '' }]])('without metadata (%j) it names 0 atomics and "various fields"', (metadata) => {
    expect(systemInstruction(true, 'P', [], metadata)).toContain('"Hello, you have 0 atomics in your vault, primarily in various fields.');
  });

  it('a learning session lists every note, one line each', () => {
    const text = systemInstruction(false, 'Mechanics', notes(14), undefined);
    expect(text).toBe(
      'You are a professional AI Knowledge Auditor for "Mechanics".\n\nGOAL: Interactive learning session. Help user master these concepts:\n      ' +
        notes(14).map((n) => `- ${n.name}: ${n.description}`).join('\n'),
    );
    expect(text.split('\n').filter((l) => l.trimStart().startsWith('- '))).toHaveLength(14);
  });

  it('names that look like placeholders or replacement patterns stay as written', () => {
    const text = systemInstruction(false, '{context} $&', [{ name: '{projectName}', description: "$'" }], undefined);
    expect(text).toContain('for "{context} $&".');
    expect(text).toContain("- {projectName}: $'");
  });
});
