/* ORVO_EXPORT: what a shared library of the project exports. Every library is compiled with
 * hidden symbols (-fvisibility=hidden), so a class or call is part of a library's interface only
 * when its declaration in a public header carries this mark:
 *
 *     class ORVO_EXPORT COVImage { ... };
 *     ORVO_EXPORT int _IS3Initialize(void);
 *
 * A public header includes this file; a new public class or call needs the mark, or programs
 * fail to link against it. Everything without it stays inside its library. */
#pragma once

#define ORVO_EXPORT __attribute__((visibility("default")))
