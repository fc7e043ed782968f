export function App() {
  return <div className="app-root">Quorvale</div>;
}
