// The action creators: each copies its domains, stores its parameters, sets
// the two flags and hands the action to SendAction (recorded or run at once).
#include "pAPI.h"

#include <cstddef>
#include <memory>

namespace PAPI {

namespace {

// Builds an action by value with its two scheduling flags set; each creator then fills in the
// parameters and passes the action to Send.
template <class A>
A Make(bool killsParticles, bool needsWholeList)
{
    A a;
    a.SetKillsParticles(killsParticles);
    a.SetNeedsWholeList(needsWholeList);
    return a;
}

// Outside recording the action runs from the stack: a frame that calls actions
// one by one allocates nothing for them. A recorded action moves to the heap.
template <class A>
void Send(ParticleState_t* ps, A& a)
{
    // Recording moves the action into a new heap object that the list owns; otherwise RunNow runs
    // the stack object, which is destroyed when the creator returns.
    if (ps->recording)
        ps->SendAction(std::unique_ptr<PActionBase>(new A(std::move(a))));
    else
        ps->RunNow(a);
}

// Key lists must be unions of spheres; anything else would be read as spheres.
void CheckKeys(const pDomain& keys, const char* call)
{
    // Accepts only a PDUnion whose members are all PDSphere; an empty union passes, since ok stays
    // true when the loop has no members.
    const auto* u = dynamic_cast<const PDUnion*>(&keys);
    bool ok = u != nullptr;
    if (ok) {
        for (const auto& m : u->members)
            ok = ok && dynamic_cast<const PDSphere*>(m.get()) != nullptr;
    }
    if (!ok)
        throw PErrInvalidValue(std::string(call) + " keys must be a PDUnion of PDSphere.");
}

} // namespace

void PContextActions_t::Avoid(float magnitude, float epsilon, float lookAhead, const pDomain& dom)
{
    // Neither flag is set, so the action may be run one chunk at a time.
    auto a = Make<PAAvoid>(false, false);
    a.dom.reset(dom.Copy());
    a.lookAhead = lookAhead;
    a.magnitude = magnitude;
    a.epsilon = epsilon;
    Send(PS, a);
}

void PContextActions_t::Bounce(float friction, float resilience, float cutoff, const pDomain& dom)
{
    auto a = Make<PABounce>(false, false);
    a.dom.reset(dom.Copy());
    // Parameters are stored in derived form: friction 0.25 and cutoff 2 give oneMinusFriction 0.75
    // and cutoffSqr 4.
    a.oneMinusFriction = 1.0f - friction;
    a.resilience = resilience;
    a.cutoffSqr = cutoff * cutoff;
    Send(PS, a);
}

void PContextActions_t::Callback(ParticleCallback_t fn, uint64_t data)
{
    // Based on PActionBase, not PALocalAction, since a callback may do anything and its result may
    // depend on how the group is cut.
    auto a = Make<PACallback>(false, false);
    a.fn = fn;
    a.data = data;
    Send(PS, a);
}

void PContextActions_t::CopyVertexB(bool copyPosition, bool copyVelocity)
{
    auto a = Make<PACopyVertexB>(false, false);
    a.copyPosition = copyPosition;
    a.copyVelocity = copyVelocity;
    Send(PS, a);
}

void PContextActions_t::Damping(const pVec& damping, float vLow, float vHigh)
{
    auto a = Make<PADamping>(false, false);
    a.damping = damping;
    // Speeds are stored squared; e.g. vLow 0.5 and vHigh 3 become 0.25 and 9.
    a.vLowSqr = vLow * vLow;
    a.vHighSqr = vHigh * vHigh;
    Send(PS, a);
}

void PContextActions_t::RotDamping(const pVec& damping, float vLow, float vHigh)
{
    auto a = Make<PARotDamping>(false, false);
    a.damping = damping;
    a.vLowSqr = vLow * vLow;
    a.vHighSqr = vHigh * vHigh;
    Send(PS, a);
}

void PContextActions_t::Explosion(const pVec& centre, float waveRadius, float magnitude, float sigma,
    float epsilon)
{
    auto a = Make<PAExplosion>(false, false);
    a.centre = centre;
    a.waveRadius = waveRadius;
    a.magnitude = magnitude;
    a.sigma = sigma;
    // A negative epsilon is replaced by 0.001; zero and positive values are kept.
    a.epsilon = epsilon < 0.0f ? 0.001f : epsilon;
    Send(PS, a);
}

void PContextActions_t::Follow(float magnitude, float epsilon, float maxRadius)
{
    // Flagged needsWholeList, so it runs alone over the whole group, as do Gravitate,
    // MatchVelocity and MatchRotVelocity.
    auto a = Make<PAFollow>(false, true);
    a.magnitude = magnitude;
    a.epsilon = epsilon;
    a.maxRadius = maxRadius;
    Send(PS, a);
}

void PContextActions_t::Gravitate(float magnitude, float epsilon, float maxRadius)
{
    auto a = Make<PAGravitate>(false, true);
    a.magnitude = magnitude;
    a.epsilon = epsilon;
    a.maxRadius = maxRadius;
    Send(PS, a);
}

void PContextActions_t::Gravity(const pVec& direction)
{
    auto a = Make<PAGravity>(false, false);
    a.direction = direction;
    Send(PS, a);
}

void PContextActions_t::Jet(const pDomain& where, const pDomain& acceleration)
{
    auto a = Make<PAJet>(false, false);
    a.where.reset(where.Copy());
    a.acceleration.reset(acceleration.Copy());
    Send(PS, a);
}

void PContextActions_t::MatchVelocity(float magnitude, float epsilon, float maxRadius)
{
    auto a = Make<PAMatchVelocity>(false, true);
    a.magnitude = magnitude;
    a.epsilon = epsilon;
    a.maxRadius = maxRadius;
    Send(PS, a);
}

void PContextActions_t::MatchRotVelocity(float magnitude, float epsilon, float maxRadius)
{
    auto a = Make<PAMatchRotVelocity>(false, true);
    a.magnitude = magnitude;
    a.epsilon = epsilon;
    a.maxRadius = maxRadius;
    Send(PS, a);
}

void PContextActions_t::Move(bool moveVelocity, bool moveRotVelocity)
{
    auto a = Make<PAMove>(false, false);
    a.moveVelocity = moveVelocity;
    a.moveRotVelocity = moveRotVelocity;
    Send(PS, a);
}

void PContextActions_t::OrbitLine(const pVec& point, const pVec& axis, float magnitude, float epsilon,
    float maxRadius)
{
    auto a = Make<PAOrbitLine>(false, false);
    a.point = point;
    a.axis = axis;
    // Normalised once here, as the PAOrbitLine field requires.
    a.axis.normalize();
    a.magnitude = magnitude;
    a.epsilon = epsilon;
    a.maxRadius = maxRadius;
    Send(PS, a);
}

void PContextActions_t::OrbitPoint(const pVec& centre, float magnitude, float epsilon, float maxRadius)
{
    auto a = Make<PAOrbitPoint>(false, false);
    a.centre = centre;
    a.magnitude = magnitude;
    a.epsilon = epsilon;
    a.maxRadius = maxRadius;
    Send(PS, a);
}

void PContextActions_t::RandomAccel(const pDomain& dom)
{
    auto a = Make<PARandomAccel>(false, false);
    a.dom.reset(dom.Copy());
    Send(PS, a);
}

void PContextActions_t::RandomDisplace(const pDomain& dom)
{
    auto a = Make<PARandomDisplace>(false, false);
    a.dom.reset(dom.Copy());
    Send(PS, a);
}

void PContextActions_t::RandomVelocity(const pDomain& dom)
{
    auto a = Make<PARandomVelocity>(false, false);
    a.dom.reset(dom.Copy());
    Send(PS, a);
}

void PContextActions_t::RandomRotVelocity(const pDomain& dom)
{
    auto a = Make<PARandomRotVelocity>(false, false);
    a.dom.reset(dom.Copy());
    Send(PS, a);
}

void PContextActions_t::Restore(float timeLeft, bool restorePosition, bool restoreUp)
{
    auto a = Make<PARestore>(false, false);
    a.timeLeft = timeLeft;
    a.restorePosition = restorePosition;
    a.restoreUp = restoreUp;
    Send(PS, a);
}

void PContextActions_t::SpeedLimit(float minSpeed, float maxSpeed)
{
    auto a = Make<PASpeedLimit>(false, false);
    a.minSpeed = minSpeed;
    a.maxSpeed = maxSpeed;
    Send(PS, a);
}

void PContextActions_t::TargetColor(const pVec& colour, float alpha, float scale)
{
    auto a = Make<PATargetColor>(false, false);
    a.colour = colour;
    a.alpha = alpha;
    a.scale = scale;
    Send(PS, a);
}

void PContextActions_t::TargetSize(const pVec& size, const pVec& scale)
{
    auto a = Make<PATargetSize>(false, false);
    a.size = size;
    a.scale = scale;
    Send(PS, a);
}

void PContextActions_t::TargetVelocity(const pVec& velocity, float scale)
{
    auto a = Make<PATargetVelocity>(false, false);
    a.velocity = velocity;
    a.scale = scale;
    Send(PS, a);
}

void PContextActions_t::TargetRotVelocity(const pVec& rotVelocity, float scale)
{
    auto a = Make<PATargetRotVelocity>(false, false);
    a.rotVelocity = rotVelocity;
    a.scale = scale;
    Send(PS, a);
}

void PContextActions_t::Source(float rate, const pDomain& position, const pVec& origin)
{
    // Flagged needsWholeList, so it runs alone over the whole group while it adds particles and no
    // chunked action sees the group grow.
    auto a = Make<PASource>(false, true);
    a.rate = rate;
    a.origin = origin;
    // A recorded Source keeps the domain and the source state as they are now;
    // so does one run at once into a group with a birth callback, which might
    // change either while particles are being made.
    const int g = PS->currentGroup;
    // A current group index that is out of range counts as having no birth callback here.
    const bool hasBirthCallback = g >= 0 && g < static_cast<int>(PS->groups.size()) && PS->groups[g].birthCallback;
    if (PS->recording || hasBirthCallback) {
        a.ownPosition.reset(position.Copy());
        a.ownPosition->origin = origin;
        // The copied state is a snapshot: source-state calls made after this one do not change
        // what this action emits.
        a.ownState.reset(new SourceState_t(PS->sourceState));
        a.position = a.ownPosition.get();
        a.sourceState = a.ownState.get();
    } else {
        // Otherwise nothing can change them while it runs: it reads them where they are.
        a.position = &position;
        a.sourceState = &PS->sourceState;
    }
    Send(PS, a);
}

void PContextActions_t::SourceThenMove(float rate, const pDomain& position, const pVec& origin,
    bool moveVelocity, bool moveRotVelocity)
{
    if (PS->recording)
        throw PErrInNewActionList("Can't call SourceThenMove while in NewActionList.");
    ParticleGroup_t& group = PS->CurrentGroupOrThrow("SourceThenMove");
    // The count taken before Source marks where the new particles start; e.g. with 40 particles
    // and 5 added, Move runs over indices 40 to 44 only.
    const std::ptrdiff_t older = static_cast<std::ptrdiff_t>(group.GetCount());
    Source(rate, position, origin);
    // Source only appends, and Move looks at nothing but the particle it moves:
    // the new particles end up as if Move had run over the whole group.
    auto move = Make<PAMove>(false, false);
    move.moveVelocity = moveVelocity;
    move.moveRotVelocity = moveRotVelocity;
    // This Move runs directly, not through Send, so it is given the state and the time step here.
    move.SetState(PS);
    move.dt = PS->dt;
    move.Execute(group, group.list.begin() + older, group.list.end());
}

void PContextActions_t::Vertex(const pVec& point, uint64_t data)
{
    if (PS->recording) {
        // While recording, a vertex is recorded as a Source of rate 1 over a point domain, with a
        // zero origin.
        Source(1.0f, PDPoint(point), pVec(0.0f));
        return;
    }
    ParticleGroup_t& group = PS->CurrentGroupOrThrow("Vertex");
    // Outside recording the particle is built directly from the live source state, taking the
    // given data instead of the state's data.
    const SourceState_t& src = PS->sourceState;
    Particle_t p;
    p.position = point;
    p.positionB = src.vertexBFromPosition ? point : src.vertexB->Generate();
    p.size = src.size->Generate();
    p.up = src.up->Generate();
    p.velocity = src.velocity->Generate();
    p.rotVelocity = src.rotVelocity->Generate();
    p.colour = src.colour->Generate();
    // Alpha is the x component of a draw from the alpha domain.
    p.alpha = src.alpha->Generate().x;
    p.age = src.age + NormalRandom(src.ageSigma);
    p.mass = src.mass;
    p.data = data;
    group.Add(p);
}

void PContextActions_t::KillOld(float ageLimit, bool killLessThan)
{
    // Flagged killsParticles, as are Sink and SinkVelocity, so each runs alone over the whole
    // group.
    auto a = Make<PAKillOld>(true, false);
    a.ageLimit = ageLimit;
    a.killLessThan = killLessThan;
    Send(PS, a);
}

void PContextActions_t::Sink(bool killInside, const pDomain& dom)
{
    auto a = Make<PASink>(true, false);
    a.killInside = killInside;
    a.dom.reset(dom.Copy());
    Send(PS, a);
}

void PContextActions_t::SinkVelocity(bool killInside, const pDomain& dom)
{
    auto a = Make<PASinkVelocity>(true, false);
    a.killInside = killInside;
    a.dom.reset(dom.Copy());
    Send(PS, a);
}

void PContextActions_t::Sort(const pVec& eye, const pVec& look, bool reverse, bool clampNegative)
{
    // Flagged needsWholeList, so it runs alone over the whole group.
    auto a = Make<PASort>(false, true);
    a.eye = eye;
    a.look = look;
    a.reverse = reverse;
    a.clampNegative = clampNegative;
    Send(PS, a);
}

void PContextActions_t::Vortex(const pVec& centre, const pVec& axis, float tightnessExponent,
    float maxRadius, float inSpeed, float upSpeed, float aroundSpeed)
{
    auto a = Make<PAVortex>(false, false);
    a.centre = centre;
    a.axis = axis;
    a.tightnessExponent = tightnessExponent;
    a.maxRadius = maxRadius;
    a.inSpeed = inSpeed;
    a.upSpeed = upSpeed;
    a.aroundSpeed = aroundSpeed;
    Send(PS, a);
}

void PContextActions_t::Shrink(const pVec& centre, float scale)
{
    auto a = Make<PAShrink>(false, false);
    a.centre = centre;
    a.scale = scale;
    Send(PS, a);
}

void PContextActions_t::ColourAnim(const pDomain& keys)
{
    // The check comes first, so the cast of the copy to PDUnion below is only reached for a
    // PDUnion.
    CheckKeys(keys, "ColourAnim");
    auto a = Make<PAColourAnim>(false, false);
    a.keys.reset(static_cast<PDUnion*>(keys.Copy()));
    Send(PS, a);
}

void PContextActions_t::SizeAnim(const pDomain& keys)
{
    // Same key check as ColourAnim, before the copy is cast.
    CheckKeys(keys, "SizeAnim");
    auto a = Make<PASizeAnim>(false, false);
    a.keys.reset(static_cast<PDUnion*>(keys.Copy()));
    Send(PS, a);
}

} // namespace PAPI
