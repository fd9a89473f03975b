// The one piece of the Gemini library the page uses, as the module that aiClient.ts loads on
// first use: importing the library's whole namespace would carry all of it.
export { GoogleGenAI } from '@google/genai';
