import { expect, it } from 'vitest';

it('stops with a clear error when the page shell has no root element', async () => {
  document.body.innerHTML = '';
  await expect(import('./main')).rejects.toThrow('Could not find root element to mount to');
});
