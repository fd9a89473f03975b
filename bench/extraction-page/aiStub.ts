// The AI module as the benchmark page sees it: the extraction answers with the generated tree.
import { benchTree } from './tree';

export const extractFromSource = async () => benchTree();
export const extractFromFile = async () => benchTree();
export const classifyTopics = async () => null;
export const generateCitation = async () => null;
