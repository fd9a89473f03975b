// A stand-in for a drag's DataTransfer in jsdom, which has none: one object handed to every event of a drag.
export function fakeTransfer(data: Record<string, string> = {}) {
  return {
    data,
    effectAllowed: 'all' as DataTransfer['effectAllowed'],
    dropEffect: 'none' as DataTransfer['dropEffect'],
    get types() {
      return Object.keys(data);
    },
    setData: (type: string, value: string) => void (data[type] = value),
    getData: (type: string) => data[type] ?? '',
  };
}
