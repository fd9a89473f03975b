export default function App() {
  return <div className="flex h-full">Kelvado</div>;
}
