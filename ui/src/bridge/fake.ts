// A bridge that runs in a plain browser or in tests: it answers commands from
// handlers, records every call and lets the test emit host events.
import type {
  CommandArgs,
  CommandName,
  CommandResult,
  EventMap,
  EventName,
  HostSettings,
  NativeBridge,
} from "./types";

export type FakeHandlers = {
  [K in CommandName]?: (args: CommandArgs<K>) => CommandResult<K> | Promise<CommandResult<K>>;
};

export interface FakeBridge extends NativeBridge {
  /** Every call in order, with its arguments. */
  readonly calls: { name: string; args: unknown }[];
  /** Sends an event to every listener, as the host would. */
  emit<E extends EventName>(event: E, payload: EventMap[E]): void;
  /** Replaces or adds handlers. */
  handle(handlers: FakeHandlers): void;
}

/**
 * Unknown commands are refused with the host's own wording, so a page that
 * works against the fake sees the same failures it would see in the app.
 * Handlers may throw a string to reject the way the host does.
 */
export function createFakeBridge(handlers: FakeHandlers = {}, settings?: HostSettings): FakeBridge {
  const table: Record<string, ((args: never) => unknown) | undefined> = { ...handlers };
  const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
  const calls: { name: string; args: unknown }[] = [];
  return {
    settings,
    calls,
    invoke(name: string, args?: object): Promise<unknown> {
      calls.push({ name, args });
      const handler = table[name];
      if (!handler) {
        return Promise.reject(
          name.includes(":") ? `Command ${name} not allowed by ACL` : `Command ${name} not found`,
        );
      }
      try {
        return Promise.resolve(handler((args ?? {}) as never));
      } catch (failure) {
        return Promise.reject(failure);
      }
    },
    listen(event, callback) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(callback);
      return () => {
        set.delete(callback);
      };
    },
    emit(event, payload) {
      for (const callback of [...(listeners.get(event) ?? [])]) callback({ event, payload });
    },
    handle(more) {
      Object.assign(table, more);
    },
  };
}
