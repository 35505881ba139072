import { Logo } from "../components/ui/logo";

/** The card a small window shows until its own page is built. */
export function Placeholder({ title }: { title: string }) {
  return (
    <div className="p-4">
      <div data-testid="card" className="flex items-center gap-3 rounded-2xl border bg-card p-4 shadow-(--float-shadow)">
        <Logo className="size-8" />
        <div>
          <h1 className="text-base font-semibold">Quobe</h1>
          <p className="text-sm text-muted-foreground">{title}</p>
        </div>
      </div>
    </div>
  );
}
