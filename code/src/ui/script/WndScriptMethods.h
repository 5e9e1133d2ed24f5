/*
 * Keeps one master list of window script methods and expands it here into a function declaration
 * per entry, so the names live in a single place and other expansions of the list stay in step
 * with the declarations. The inline helpers below the list are the common path for data in and out
 * of those functions. A method takes its receiver with SelfOf, reads further arguments by index
 * through the call object, does its work on the Wnd, and hands a rectangle back with PushRect. The
 * helpers keep no state of their own: what they read or write goes through the IScriptMethodCall
 * they are given. Because a failed read leaves by longjmp, argument reads belong at the top of a
 * method, ahead of anything that needs cleaning up.
 */
#pragma once
// Shared by the files of the window's script methods (see WndScript.h): the
// method list in export order, the declarations it makes, and the argument
// and result helpers.
//
// Getters that can fail raise a script error (a longjmp), so every method
// reads all its arguments before it makes an object with a destructor.
#include <cstdint>

#include "core/Math.h"
#include "script/ScriptCall.h"
#include "ui/UiHelpers.h"
#include "ui/wnd/Wnd.h"

// X(name) for every method, in the order of the export table. The function
// of a method bears the method's name in namespace kyv::wndscript.
#define KYV_WND_SCRIPT_METHODS(X)                                                                            \
    X(Init)                                                                                                  \
    X(Shutdown)                                                                                              \
    X(RegisterProperties)                                                                                    \
    X(SubscribeOnEvents)                                                                                     \
    X(UnsubscribeFromEvents)                                                                                 \
    X(PostLoad)                                                                                              \
    X(InitFromPrototype)                                                                                     \
    X(OnResetDevice)                                                                                         \
    X(IsPrototype)                                                                                           \
    X(GetPrototypeWnd)                                                                                       \
    X(GetPrototypeName)                                                                                      \
    X(IsKindOfPrototype)                                                                                     \
    X(GetScriptTableName)                                                                                    \
    X(SetScriptTable)                                                                                        \
    X(CanUnlinkNow)                                                                                          \
    X(IsInDelayedUnlinkState)                                                                                \
    X(ValidateMainEffectPos)                                                                                 \
    X(Draw)                                                                                                  \
    X(DrawLayers)                                                                                            \
    X(DrawLayer)                                                                                             \
    X(DrawChildren)                                                                                          \
    X(GetRectQuat)                                                                                           \
    X(GetLeft)                                                                                               \
    X(GetTop)                                                                                                \
    X(GetWidth)                                                                                              \
    X(GetHeight)                                                                                             \
    X(SetLeft)                                                                                               \
    X(SetTop)                                                                                                \
    X(SetWidth)                                                                                              \
    X(SetHeight)                                                                                             \
    X(SetRect)                                                                                               \
    X(SetRectQuat)                                                                                           \
    X(ToScreen)                                                                                              \
    X(XToScreen)                                                                                             \
    X(YToScreen)                                                                                             \
    X(ToWindow)                                                                                              \
    X(XToWindow)                                                                                             \
    X(YToWindow)                                                                                             \
    X(ToParent)                                                                                              \
    X(XToParent)                                                                                             \
    X(YToParent)                                                                                             \
    X(IsPtInBounds)                                                                                          \
    X(OnScreenPosChanged)                                                                                    \
    X(OnSizeChanged)                                                                                         \
    X(AddChild)                                                                                              \
    X(RemoveChild)                                                                                           \
    X(RemoveAllChildren)                                                                                     \
    X(UnlinkFromParent)                                                                                      \
    X(GetParent)                                                                                             \
    X(GetFirstChild)                                                                                         \
    X(GetLastChild)                                                                                          \
    X(GetNextSibling)                                                                                        \
    X(GetPrevSibling)                                                                                        \
    X(IsDirectChild)                                                                                         \
    X(IsChildOf)                                                                                             \
    X(MoveChildToFirstPosition)                                                                              \
    X(MoveChildToLastPosition)                                                                               \
    X(MoveChildBefore)                                                                                       \
    X(MoveChildAfter)                                                                                        \
    X(GetChildByName)                                                                                        \
    X(GetChildByUiHandle)                                                                                    \
    X(OnBeforeAddChild)                                                                                      \
    X(OnAfterAddChild)                                                                                       \
    X(OnBeforeRemoveChild)                                                                                   \
    X(OnAfterRemoveChild)                                                                                    \
    X(OnBeforeAddToParent)                                                                                   \
    X(OnAfterAddToParent)                                                                                    \
    X(OnBeforeRemoveFromParent)                                                                              \
    X(OnAfterRemoveFromParent)                                                                               \
    X(OnBeforeShowOnScreen)                                                                                  \
    X(OnAfterShowOnScreen)                                                                                   \
    X(OnBeforeHideFromScreen)                                                                                \
    X(OnAfterHideFromScreen)                                                                                 \
    X(IsOnScreen)                                                                                            \
    X(SetStyle)                                                                                              \
    X(GetStyle)                                                                                              \
    X(AddStyle)                                                                                              \
    X(RemoveStyle)                                                                                           \
    X(HasStyle)                                                                                              \
    X(GetAppearance)                                                                                         \
    X(SetAppearance)                                                                                         \
    X(GetNumAppearances)                                                                                     \
    X(UpdateAppearance)                                                                                      \
    X(SetColor)                                                                                              \
    X(SetLayerRect)                                                                                          \
    X(SetLayerRectQuat)                                                                                      \
    X(SetMaskRectQuat)                                                                                       \
    X(SetLayerLeft)                                                                                          \
    X(SetLayerTop)                                                                                           \
    X(SetLayerWidth)                                                                                         \
    X(SetLayerHeight)                                                                                        \
    X(SetLayerVisible)                                                                                       \
    X(SetFrame)                                                                                              \
    X(SetTexture)                                                                                            \
    X(SetTextureHandle)                                                                                      \
    X(SetMaskTexture)                                                                                        \
    X(SetMaskTextureHandle)                                                                                  \
    X(SetTextureU0)                                                                                          \
    X(SetTextureV0)                                                                                          \
    X(SetTextureU1)                                                                                          \
    X(SetTextureV1)                                                                                          \
    X(SetTextureCoordinates)                                                                                 \
    X(SetDefaultTextureCoordinates)                                                                          \
    X(SetText)                                                                                               \
    X(SetTextHandle)                                                                                         \
    X(SetFont)                                                                                               \
    X(SetTextFormatFlags)                                                                                    \
    X(SetTextCharSpacing)                                                                                    \
    X(SetTextWordSpacing)                                                                                    \
    X(SetTextLineSpacing)                                                                                    \
    X(SetBlendMode)                                                                                          \
    X(GetNumLayers)                                                                                          \
    X(GetLayer)                                                                                              \
    X(GetColor)                                                                                              \
    X(GetLayerRectQuat)                                                                                      \
    X(GetMaskRectQuat)                                                                                       \
    X(GetLayerLeft)                                                                                          \
    X(GetLayerTop)                                                                                           \
    X(GetLayerWidth)                                                                                         \
    X(GetLayerHeight)                                                                                        \
    X(IsLayerVisible)                                                                                        \
    X(GetFrameName)                                                                                          \
    X(GetFrame)                                                                                              \
    X(GetTextureName)                                                                                        \
    X(GetTexture)                                                                                            \
    X(GetMaskTextureName)                                                                                    \
    X(GetMaskTexture)                                                                                        \
    X(GetTextureU0)                                                                                          \
    X(GetTextureV0)                                                                                          \
    X(GetTextureU1)                                                                                          \
    X(GetTextureV1)                                                                                          \
    X(GetText)                                                                                               \
    X(GetTextHandle)                                                                                         \
    X(GetFont)                                                                                               \
    X(GetTextFormatFlags)                                                                                    \
    X(GetTextCharSpacing)                                                                                    \
    X(GetTextWordSpacing)                                                                                    \
    X(GetTextLineSpacing)                                                                                    \
    X(GetBlendMode)                                                                                          \
    X(GetVertexStream)                                                                                       \
    X(GetPacketDrawing)                                                                                      \
    X(GetEffectsPool)                                                                                        \
    X(GetCursorName)                                                                                         \
    X(SetCursor)                                                                                             \
    X(EnableCursor)                                                                                          \
    X(IsCursorEnabled)                                                                                       \
    X(GetTooltipText)                                                                                        \
    X(SetTooltipText)                                                                                        \
    X(GetTooltipTextHandle)                                                                                  \
    X(SetTooltipTextHandle)                                                                                  \
    X(SetI)                                                                                                  \
    X(SetU)                                                                                                  \
    X(SetF)                                                                                                  \
    X(SetB)                                                                                                  \
    X(SetS)                                                                                                  \
    X(SetO)                                                                                                  \
    X(SetV)                                                                                                  \
    X(SetQ)                                                                                                  \
    X(GetI)                                                                                                  \
    X(GetU)                                                                                                  \
    X(GetF)                                                                                                  \
    X(GetB)                                                                                                  \
    X(GetS)                                                                                                  \
    X(GetO)                                                                                                  \
    X(GetV)                                                                                                  \
    X(GetQ)                                                                                                  \
    X(SetNumUserData)                                                                                        \
    X(GetNumUserData)                                                                                        \
    X(SetUserDataSaveType)                                                                                   \
    X(GetUserDataSaveType)                                                                                   \
    X(SetActivationOrder)                                                                                    \
    X(GetActivationOrder)                                                                                    \
    X(GetActiveChild)                                                                                        \
    X(GetFirstActivatableChild)                                                                              \
    X(GetNextActivatableChild)                                                                               \
    X(GetNextActivatableChildEx)                                                                             \
    X(SetDefaultActivatableChild)                                                                            \
    X(GetDefaultActivatableChild)                                                                            \
    X(GetDefaultActivatableChildName)                                                                        \
    X(IsActivatable)                                                                                         \
    X(StartAnimation)                                                                                        \
    X(StopAnimation)                                                                                         \
    X(StopAllAnimations)                                                                                     \
    X(UpdateAnimations)                                                                                      \
    X(IsPlayingAnimation)                                                                                    \
    X(GetNumPlayingAnimations)                                                                               \
    X(GetPlayingAnimation)                                                                                   \
    X(GetAnimationByName)                                                                                    \
    X(GetAnimationById)                                                                                      \
    X(EnableAnimation)                                                                                       \
    X(IsPlayingHidingAnimation)                                                                              \
    X(SetDefaultAnimation)                                                                                   \
    X(GetDefaultAnimationName)                                                                               \
    X(OnKeyboardKeyDown)                                                                                     \
    X(OnKeyboardKeyUp)                                                                                       \
    X(OnMouseLButtonDown)                                                                                    \
    X(OnMouseLButtonUp)                                                                                      \
    X(OnMouseRButtonDown)                                                                                    \
    X(OnMouseRButtonUp)                                                                                      \
    X(OnMouseMButtonDown)                                                                                    \
    X(OnMouseMButtonUp)                                                                                      \
    X(OnMouseLButtonClick)                                                                                   \
    X(OnMouseRButtonClick)                                                                                   \
    X(OnMouseMButtonClick)                                                                                   \
    X(OnMouseLButtonDblClick)                                                                                \
    X(OnMouseRButtonDblClick)                                                                                \
    X(OnMouseMButtonDblClick)                                                                                \
    X(OnMouseMove)                                                                                           \
    X(OnMouseWheel)                                                                                          \
    X(OnJoystickKeyDown)                                                                                     \
    X(OnJoystickKeyDown_1)                                                                                   \
    X(OnJoystickKeyUp)                                                                                       \
    X(OnJoystickKeyUp_1)                                                                                     \
    X(OnJoystickMove)                                                                                        \
    X(OnJoystickMove_1)                                                                                      \
    X(OnMouseIn)                                                                                             \
    X(OnMouseOut)                                                                                            \
    X(OnObtainKeyboardFocus)                                                                                 \
    X(OnLostKeyboardFocus)                                                                                   \
    X(OnCaptureMouse)                                                                                        \
    X(OnReleaseMouseCapture)                                                                                 \
    X(PlaySound)                                                                                             \
    X(StopSound)                                                                                             \
    X(IsSoundPlaying)                                                                                        \
    X(GetSound)                                                                                              \
    X(StopAllSounds)                                                                                         \
    X(AddSound)                                                                                              \
    X(RemoveSound)

namespace kyv::wndscript {

// Turns one list entry into a prototype, so X(Init) becomes "int Init(IScriptMethodCall& call);".
// The semicolon is part of this macro because the list puts no separator between its entries. An
// entry is macro-expanded before it lands in the prototype, so a preprocessor macro visible here
// under the same name as a method would change the name that gets declared. All the prototypes
// share one signature, which means overloading cannot tell two entries apart. Variants therefore
// need distinct names, as with OnJoystickKeyDown and OnJoystickKeyDown_1.
#define KYV_WND_SCRIPT_DECLARE(name) int name(IScriptMethodCall& call);
// Expands the whole list inside the namespace, so adding an entry is enough to declare its
// function. Position has no effect on these prototypes, but it does on the export order, so insert
// with care. Repeating a name is a legal redeclaration and the compiler will not report it at this
// point. An entry without a definition also passes here and shows up at link time, once something
// refers to it. The helper macro is undefined straight afterwards, while the list macro stays
// defined so that an including file can expand it with a different X.
KYV_WND_SCRIPT_METHODS(KYV_WND_SCRIPT_DECLARE)
#undef KYV_WND_SCRIPT_DECLARE

// The window of argument 0. A call whose receiver is nil (a method taken
// from the table and called on nothing) raises the object type error.
inline Wnd* SelfOf(IScriptMethodCall& call) {
    // The class info passed to GetObject is what ties the result to Wnd. The static_cast does no
    // run-time check of its own, so the two must name the same class if this line is ever copied
    // for another type. A null result stays null through the cast, which makes the test on the
    // next line valid. This is the same lookup as in WndArg, so a receiver whose window has been
    // destroyed also comes back null and is treated like a nil one. Index 0 is the receiver, hence
    // the first argument written in the script's parentheses is index 1.
    auto* self = static_cast<Wnd*>(call.GetObject(0, Wnd::s_classInfo));
    // Raising jumps out of the method, so control does not come back to this function and no else
    // branch is needed. The jump skips the frames in between without running destructors. SelfOf
    // holds just a raw pointer at this moment, so nothing is lost here, but the calling method is
    // abandoned as well. Call SelfOf before creating strings, containers, locks or other objects
    // with destructors in that method, or their cleanup would be skipped.
    if (!self) RaiseMethodError(call, "Wnd object type expected as the object of the method call");
    // Reached only with a non-null pointer, so a method can use the result without testing it
    // again. That guarantee covers the moment of the call: nothing here keeps the window alive, so
    // a method that goes on to do something able to destroy its own window cannot lean on this
    // earlier check.
    return self;
}

// A window argument: null for nil or a destroyed window.
inline Wnd* WndArg(IScriptMethodCall& call, int32_t i) {
    // Unlike SelfOf, this lets null through, so the caller decides what a missing window means for
    // its own method: an accepted "none", a quiet return or an error. Test the result before
    // dereferencing it. Nil and a destroyed window look the same here, so a method that must tell
    // them apart cannot do it from this value. The index counts the receiver as 0, so a method
    // whose single written argument is a window reads it with i equal to 1. As in SelfOf, the cast
    // relies on the class info given to GetObject.
    return static_cast<Wnd*>(call.GetObject(i, Wnd::s_classInfo));
}

// A number truncated through 64 bits, the low 32 bits kept.
inline uint32_t UIntArg(IScriptMethodCall& call, int32_t i) {
    // The detour through a wide signed integer gives negative and oversized numbers a defined
    // result, where converting a negative floating-point value straight to an unsigned type would
    // be undefined behaviour. The final cast works modulo 2 to the power 32. So 3.9 gives 3, -1
    // gives 4294967295 (all bits set), and 4294967301 gives 5. No range error is raised for such
    // wrapping, so a method that uses the result as an index or a count has to check the bounds
    // itself, bearing in mind that a script's -1 arrives as the largest value and not as something
    // below zero.
    return uint32_t(call.GetInt(i));
}

// Reads a rectangle that the script passes as one quaternion argument, so it takes up a single
// argument index and not four. It is the counterpart of PushRect, and the two must keep the same
// component order: changing one alone would make a rectangle read from a getter mean something
// else when given to a setter. Components are passed on as they are, with no clamping, sorting or
// rejection of zero or negative sizes, so a method that cares about those has to deal with them
// itself.
inline UiRect RectArg(IScriptMethodCall& call, int32_t i) {
    // The read that can fail comes first, before the UiRect exists, which follows the rule on
    // argument order given at the top. The caller has to follow it too: using this helper in one
    // expression together with a temporary that has a destructor is risky, because C++ does not
    // fix the order in which function arguments are evaluated, and the temporary might already
    // exist when an error jumps away. The pointer must lead to four consecutive floats, as the
    // next line indexes 0 to 3.
    const float* q = call.GetQuat(i);
    // Copies the four floats by value, so the returned rectangle no longer depends on the storage
    // behind q. Braces fill UiRect by position and not by name, so reordering its members would
    // silently swap values here, while PushRect, which uses the member names, would go on working.
    // The last two components are sizes and not the opposite corner: a quaternion of 10, 20, 300,
    // 40 is a rectangle at left 10 and top 20, 300 wide and 40 high, whose right edge is at 310
    // and bottom edge at 60.
    return UiRect{q[0], q[1], q[2], q[3]};
}

// Sends a rectangle to the script as one quaternion value, not as four separate numbers, so a
// method that uses it pushes a single result. It returns nothing, and the method's own int return
// value remains the job of the method that calls it. The rectangle is taken by const reference and
// only read, so passing a temporary is fine.
inline void PushRect(IScriptMethodCall& call, const UiRect& rect) {
    // The order left, top, width, height is the contract with scripts and with RectArg. A
    // rectangle at left 5, top 8 that is 100 wide and 50 high is pushed as 5, 8, 100, 50, and not
    // as 5, 8, 105, 58. A script that wants the right edge adds the first and third components.
    // The quaternion type serves purely as a carrier for four floats here, so rotation operations
    // such as normalising would destroy the values. The Quat is a temporary that ends with this
    // statement.
    call.PushQuat(Quat(rect.left, rect.top, rect.width, rect.height));
}

} // namespace kyv::wndscript
